// packsmith.exe under Wine meets the faults players meet most: a cut transfer,
// an error page, bytes that are not the file, too little free space, and a
// second update of the same folder. The checks are the Linux fault suite's:
// nothing lost, and a healthy server repairs everything afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/faults/ClientRun.h"
#include "tests/faults/Gate.h"

namespace korv::test {
namespace {

using namespace std::chrono_literals;

const std::string kHtml = "<html><head><title>Oops</title></head><body><h1>Oops</h1></body></html>";

std::string Key(const Request& r) {
    return r.method + " " + r.Path();
}

// The streams a batch asked for, back to back.
std::string BatchBody(const ServerTree& tree, const Request& r) {
    std::string body;
    for (const auto& name : BatchNames(r.body)) body += tree.streams.at(name);
    return body;
}

struct WindowsCase {
    const char* name;
    std::string faulted;  // the request the fault answers, as "METHOD /path"
    std::function<Reply(const ServerTree&, const Request&)> fault;
    std::string keepFree;
    const char* cause;  // the part of the cause before the system's text
};

void PrintTo(const WindowsCase& c, std::ostream* out) {
    *out << c.name;
}

const WindowsCase kCases[] = {
    {"CutTransfer", "POST /download.php",
     [](const ServerTree& tree, const Request& r) {
         const std::string body = BatchBody(tree, r);
         return Reply::CutAfter(body, body.size() / 2);
     },
     "0", "download.php: Transferred a partial file"},
    {"ErrorPage", "GET /packs/world.pak.bz2",
     [](const ServerTree&, const Request&) { return Reply::Status(500, kHtml, "text/html"); }, "0",
     "where packs\\world.pak was expected (HTTP 500 from"},
    {"Mismatch", "POST /download.php",
     [](const ServerTree& tree, const Request& r) {
         // The first stream is another file's: whole, valid bzip2, wrong bytes.
         const auto names = BatchNames(r.body);
         std::string body = tree.streams.at(names.back());
         for (size_t i = 1; i < names.size(); ++i) body += tree.streams.at(names[i]);
         return Reply::Ok(body);
     },
     "0", "digest mismatch for "},
    // A reserve larger than any disk here: the first write stops the job.
    {"TooLittleFreeSpace", "", nullptr, "1000000",
     "the disk is full (less than 1048576 MB would stay free) while writing "},
};

class WindowsFaults : public ::testing::TestWithParam<WindowsCase> {
  protected:
    void SetUp() override {
        run_.RunOnWindows();
        run_.WritePlayerFolder();
        run_.Remember();
    }
    ClientRun run_{SeasonTwo(true), SeasonOne(true), kSeasonTwoTimestamp, kSeasonOneTimestamp};
};

TEST_P(WindowsFaults, NothingIsLostAndAHealthyRunRepairs) {
    const WindowsCase& c = GetParam();
    const Handler release = TreeHandler(run_.Tree());
    run_.Server().SetHandler([&](const Request& r) {
        return c.fault && Key(r) == c.faulted ? c.fault(run_.Tree(), r) : release(r);
    });
    const ProcessResult r = run_.Run({.keepFree = c.keepFree});
    ClientRun::ExpectFailed(r, c.cause);
    run_.ExpectOldOrNew(false);
    run_.ExpectRepairedByAHealthyRun();
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsFaults, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One job per client folder on Windows too: the second is refused before it
// goes online, and the first ends as if alone.
TEST(WindowsLock, ASecondUpdateOfTheFolderIsRefusedWhileTheFirstRuns) {
    ClientRun run(SeasonTwo(true), SeasonOne(true), kSeasonTwoTimestamp, kSeasonOneTimestamp);
    run.RunOnWindows();
    run.WritePlayerFolder();
    run.Remember();
    const auto gate = std::make_shared<Gate>();
    const Handler release = TreeHandler(run.Tree());
    run.Server().SetHandler([gate, release](const Request& r) {
        if (Key(r) == "POST /download.php") gate->HoldFirst();
        return release(r);
    });
    const auto first = run.Start();
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!gate->Held()) {
        if (!first->Running() || std::chrono::steady_clock::now() > deadline) {
            gate->Open();
            const ProcessResult r = first->Finish();
            FAIL() << "the first update never asked for its batch: " << r.out << r.err;
        }
        std::this_thread::sleep_for(20ms);
    }
    const size_t requests = run.Server().Requests().size();
    const ProcessResult second = run.Run();
    ClientRun::ExpectFailed(second, "another update of this folder is running");
    EXPECT_EQ(run.Server().Requests().size(), requests) << "the second job went online";
    gate->Open();
    const ProcessResult r = first->Finish();
    ClientRun::ExpectSucceeded(r);
    run.ExpectOldOrNew(true);
}

}  // namespace
}  // namespace korv::test
