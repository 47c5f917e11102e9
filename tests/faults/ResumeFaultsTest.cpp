// An update killed in the middle of a large file keeps what it received: the
// next run asks the server only for the rest and ends verified.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/faults/ClientRun.h"

namespace korv::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char kWorld[] = "/packs/world.pak.bz2";
constexpr char kETag[] = "\"world-2\"";
// The kept file's header: its magic, the entry's MD5, the validator.
constexpr size_t kKeptHeader = 8 + 16 + 2 + sizeof kETag - 1;

// The bytes kept of the large file; 0 while there is no kept file.
size_t KeptBytes(const ClientRun& run) {
    const fs::path folder = fs::path(run.Client()) / "partial";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const uintmax_t size = e.file_size(ec);
        return ec || size < kKeptHeader ? 0 : static_cast<size_t>(size - kKeptHeader);
    }
    return 0;
}

TEST(ResumeProcessFaults, AKilledUpdateResumesItsLargeFile) {
    ClientRun run(SeasonTwo(true), SeasonOne(true), kSeasonTwoTimestamp, kSeasonOneTimestamp);
    run.WritePlayerFolder();
    const std::string& stream = run.Tree().streams.at("packs\\world.pak.bz2");
    const size_t held = stream.size() * 8 / 10;
    const Handler release = TreeHandler(run.Tree());
    // The first run gets 80 % of the large file, then nothing more.
    run.Server().SetHandler([&](const Request& r) {
        if (r.Path() != kWorld) return release(r);
        const Reply cut = Reply::Ranged(r, stream, kETag, held);
        return Reply::Stall(cut.Steps().front().bytes);
    });
    const auto update = run.Start();
    // Kept bytes reach the disk in pieces of at most 256 KiB.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (KeptBytes(run) + 256 * 1024 < held) {
        ASSERT_TRUE(update->Running()) << update->Finish().out;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the bytes were never kept";
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(update->Kill()) << "it was not SIGKILL that ended the update";
    EXPECT_EQ(run.Read("packs\\world.pak"), "world of season one");
    const size_t kept = KeptBytes(run);
    ASSERT_GT(kept, 0u);

    run.Server().ClearRequests();
    run.Server().SetHandler([&](const Request& r) {
        return r.Path() == kWorld ? Reply::Ranged(r, stream, kETag) : release(r);
    });
    const ProcessResult r = run.Run();
    ClientRun::ExpectSucceeded(r);
    EXPECT_EQ(r.err, "");
    for (const auto& f : run.Release()) {
        EXPECT_TRUE(run.Exists(f.path) && run.Read(f.path) == f.content) << f.path;
    }
    size_t asked = 0;
    for (const Request& request : run.Server().Requests()) {
        if (request.Path() != kWorld) continue;
        ++asked;
        EXPECT_EQ(request.Header("Range"), "bytes=" + std::to_string(kept) + "-");
        EXPECT_EQ(request.Header("If-Range"), kETag);
    }
    EXPECT_EQ(asked, 1u);
    EXPECT_FALSE(run.Exists("partial"));
}

}  // namespace
}  // namespace korv::test
