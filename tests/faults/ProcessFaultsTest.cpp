// Update processes that die or meet each other: packsmith update killed with
// SIGKILL at fixed points of a download, then run again, and two updates of one
// folder at once. The server holds the client at the point by stalling its
// reply after a known number of bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "tests/faults/ClientRun.h"
#include "tests/faults/Gate.h"

namespace korv::test {
namespace {

using namespace std::chrono_literals;

std::string Key(const Request& r) {
    return r.method + " " + r.Path();
}

// The release path of a stream's name ("bin\game.bz2").
std::string EntryOf(const std::string& streamName) {
    return streamName.substr(0, streamName.size() - 4);
}

// The names the client's batch asked for, in order; empty before it came.
std::vector<std::string> BatchEntries(const ClientRun& run) {
    for (const Request& r : run.Server().Requests()) {
        if (Key(r) != "POST /download.php") continue;
        std::vector<std::string> entries;
        for (const auto& name : BatchNames(r.body)) entries.push_back(EntryOf(name));
        return entries;
    }
    return {};
}

bool HasRequest(const ClientRun& run, const std::string& key) {
    for (const Request& r : run.Server().Requests()) {
        if (Key(r) == key) return true;
    }
    return false;
}

const ClientFile& InRelease(const ClientRun& run, const std::string& path) {
    for (const auto& f : run.Release()) {
        if (f.path == path) return f;
    }
    throw std::runtime_error("not in the release: " + path);
}

bool HoldsNew(const ClientRun& run, const std::string& path) {
    return run.Exists(path) && run.Read(path) == InRelease(run, path).content;
}

int64_t SizeOf(const ClientRun& run, const std::string& rel) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(run.At(rel), ec);
    return ec ? -1 : static_cast<int64_t>(size);
}

// A 200 that announces every stream asked for and sends only the first bytes.
Reply Announce(std::string_view all, size_t sent) {
    return Reply::Stall(Reply::Head(200, {{"Content-Length", std::to_string(all.size())}}) +
                        std::string(all.substr(0, sent)));
}

std::string Streams(const ServerTree& tree, const Request& r) {
    std::string body;
    for (const auto& name : BatchNames(r.body)) body += tree.streams.at(name);
    return body;
}

// Where the stream of entry starts in the batch's body.
size_t StartOf(const ServerTree& tree, const Request& r, const std::string& entry) {
    size_t at = 0;
    for (const auto& name : BatchNames(r.body)) {
        if (EntryOf(name) == entry) return at;
        at += tree.streams.at(name).size();
    }
    throw std::runtime_error("the batch does not ask for " + entry);
}

// The batch file the client is held in or after: its stream decodes to much
// more than it is long, so most of it is on disk early.
constexpr char kHeldInBatch[] = "data\\ui\\menu.pak";

// The batch's files before kHeldInBatch hold their new content; nothing after
// it has arrived.
bool BatchFilesBeforeAreNew(const ClientRun& run, const std::vector<std::string>& batch) {
    for (const auto& entry : batch) {
        if (entry == kHeldInBatch) return true;
        if (!HoldsNew(run, entry)) return false;
    }
    return false;
}

// The request held has come, and every file asked for before it holds its
// new content: the job waits for the held reply and writes nothing more (the
// temporary of the held request's first file was made before it was sent).
bool EarlierRequestsInPlace(const ClientRun& run, const std::string& held) {
    for (const Request& r : run.Server().Requests()) {
        if (Key(r) == held) return true;
        std::vector<std::string> entries;
        if (Key(r) == "POST /download.php") {
            for (const auto& name : BatchNames(r.body)) entries.push_back(EntryOf(name));
        } else if (r.Path().ends_with(".bz2")) {
            std::string entry = EntryOf(r.Path().substr(1));
            std::replace(entry.begin(), entry.end(), '/', '\\');
            entries.push_back(entry);
        }
        for (const auto& entry : entries) {
            if (!HoldsNew(run, entry)) return false;
        }
    }
    return false;
}

enum class Fault { Kill, SecondJob };

struct ProcessCase {
    const char* name;
    Fault fault;
    // The request the client is held at.
    const char* heldAt;
    // How the server holds it (Kill; SecondJob answers it once the second ended).
    Reply (*hold)(const ServerTree&, const Request&) = nullptr;
    // The client has reached the point: it has taken what the server sent.
    bool (*reached)(const ClientRun&) = nullptr;
};

const ProcessCase kCases[] = {
    {"KilledInALargeFile", Fault::Kill, "GET /packs/world.pak.bz2",
     [](const ServerTree& tree, const Request&) {
         const std::string& stream = tree.streams.at("packs\\world.pak.bz2");
         // More than one compressed block: some of the file is decoded and on disk.
         return Announce(stream, stream.size() * 6 / 10);
     },
     [](const ClientRun& run) {
         return SizeOf(run, "packs/world.pak.korvessa-part") >= 512 * 1024;
     }},
    {"KilledBetweenRequests", Fault::Kill, "POST /download.php",
     [](const ServerTree&, const Request&) { return Reply().StallUntilStop(); },
     [](const ClientRun& run) {
         return HoldsNew(run, "packs\\world.pak") && HasRequest(run, "POST /download.php");
     }},
    {"KilledInAFileOfABatch", Fault::Kill, "POST /download.php",
     [](const ServerTree& tree, const Request& r) {
         // All of its stream but the end marker: decoded, but never complete.
         const std::string& stream = tree.streams.at(std::string(kHeldInBatch) + ".bz2");
         return Announce(Streams(tree, r), StartOf(tree, r, kHeldInBatch) + stream.size() - 4);
     },
     [](const ClientRun& run) {
         return BatchFilesBeforeAreNew(run, BatchEntries(run)) &&
                SizeOf(run, std::string(kHeldInBatch) + ".korvessa-part") >= 512 * 1024;
     }},
    {"KilledBetweenFilesOfABatch", Fault::Kill, "POST /download.php",
     [](const ServerTree& tree, const Request& r) {
         const std::string& stream = tree.streams.at(std::string(kHeldInBatch) + ".bz2");
         return Announce(Streams(tree, r), StartOf(tree, r, kHeldInBatch) + stream.size());
     },
     [](const ClientRun& run) {
         // The next file's temporary is made as soon as the previous stream ends.
         const auto batch = BatchEntries(run);
         const auto held = std::find(batch.begin(), batch.end(), kHeldInBatch);
         return BatchFilesBeforeAreNew(run, batch) && HoldsNew(run, kHeldInBatch) &&
                held + 1 < batch.end() && run.Exists(*(held + 1) + ".korvessa-part");
     }},
    {"SecondJobWhileTheListArrives", Fault::SecondJob, "GET /files.xml"},
    {"SecondJobWhileDownloading", Fault::SecondJob, "POST /download.php"},
};

void PrintTo(const ProcessCase& c, std::ostream* out) {
    *out << c.name;
}

class ProcessFaults : public ::testing::TestWithParam<ProcessCase> {
  protected:
    void SetUp() override {
        run_.WritePlayerFolder();
        run_.Remember();
    }
    void TearDown() override { gate_->Open(); }

    // Waits until reached() holds while the update runs.
    void WaitUntil(RunningUpdate& update, const std::function<bool()>& reached) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!reached()) {
            if (!update.Running()) {
                const ProcessResult r = update.Finish();
                FAIL() << "the update ended before the point: " << r.out << r.err;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the point was never reached";
            std::this_thread::sleep_for(10ms);
        }
    }

    ClientRun run_{SeasonTwo(true), SeasonOne(true), kSeasonTwoTimestamp, kSeasonOneTimestamp};
    const Handler release_ = TreeHandler(run_.Tree());
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

TEST_P(ProcessFaults, Survives) {
    const ProcessCase& c = GetParam();
    const std::string held = c.heldAt;
    if (c.fault == Fault::Kill) {
        run_.Server().SetHandler([&, hold = c.hold](const Request& r) {
            return Key(r) == held ? hold(run_.Tree(), r) : release_(r);
        });
        const auto update = run_.Start();
        WaitUntil(*update, [&] { return c.reached(run_); });
        if (HasFatalFailure()) return;
        EXPECT_TRUE(update->Kill()) << "it was not SIGKILL that ended the update";
        // Killed: a temporary may be left, but never a partial file in place.
        run_.ExpectOldOrNew(false, true);
    } else {
        run_.Server().SetHandler([&, gate = gate_](const Request& r) {
            if (Key(r) == held) gate->HoldFirst();
            return release_(r);
        });
        const auto first = run_.Start();
        // The first job holds the folder's lock from before its first request.
        // Blocks of the requests before the held one may still be decoding and
        // put in place: the folder is compared once they all are.
        WaitUntil(*first, [&] { return EarlierRequestsInPlace(run_, held); });
        if (HasFatalFailure()) return;
        const Snapshot before = TakeSnapshot(run_.Client());
        const size_t requests = run_.Server().Requests().size();
        const ProcessResult second = run_.Run();
        ClientRun::ExpectFailed(second, "another update of this folder is running");
        EXPECT_EQ(second.err, "");
        EXPECT_EQ(run_.Server().Requests().size(), requests) << "the second job went online";
        EXPECT_TRUE(TakeSnapshot(run_.Client()) == before) << "the second job wrote";
        gate_->Open();
        const ProcessResult r = first->Finish();
        ClientRun::ExpectSucceeded(r);
        EXPECT_EQ(r.err, "");
        run_.ExpectOldOrNew(true);
    }
    run_.ExpectRepairedByAHealthyRun();
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessFaults, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korv::test
