#include "tests/faults/PolicyUpdateCases.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "tests/faults/NetworkFault.h"

namespace korv::test {
namespace {

const char kLargeFile[] = "/packs/world.pak.bz2";

// The large file's GET is cut at 80 %: the run fails, and the next one asks
// only for the rest, naming the validator the first answer gave.
void ResumesACutFile(ClientRun& run) {
    const std::string stream = run.Tree().streams.at("packs\\world.pak.bz2");
    const size_t cut = stream.size() * 4 / 5;
    const auto cutting = std::make_shared<std::atomic<bool>>(true);
    const Handler release = TreeHandler(run.Tree());
    run.Server().SetHandler([=](const Request& r) {
        if (r.method != "GET" || r.Path() != kLargeFile) return release(r);
        return Reply::Ranged(r, stream, "\"world-2\"", *cutting ? cut : std::string::npos);
    });
    ClientRun::ExpectFailed(run.Run(), "world.pak.bz2: Transferred a partial file");
    EXPECT_EQ(run.Read("packs\\world.pak"), "world of season one");

    // Against the folder as it was before the cut: the kept bytes must be gone
    // once the file is in place.
    *cutting = false;
    run.Server().ClearRequests();
    const ProcessResult r = run.Run();
    ClientRun::ExpectSucceeded(r);
    run.ExpectOldOrNew(true);
    std::vector<Request> gets;
    for (const auto& request : run.Server().Requests()) {
        if (request.method == "GET" && request.Path() == kLargeFile) gets.push_back(request);
    }
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].Header("Range").value_or("none"), "bytes=" + std::to_string(cut) + "-");
    EXPECT_EQ(gets[0].Header("If-Range").value_or("none"), "\"world-2\"");
}

}  // namespace

void PrintTo(const PolicyUpdateCase& c, std::ostream* out) {
    *out << c.name;
}

const std::vector<PolicyUpdateCase>& PolicyUpdateCases() {
    static const std::vector<PolicyUpdateCase> cases = {
        {"ResumesACutFile", ResumesACutFile},
    };
    return cases;
}

void PlayPolicyCase(const PolicyUpdateCase& c, bool windows) {
    ClientRun run(SeasonTwo(true), SeasonOne(true), kSeasonTwoTimestamp, kSeasonOneTimestamp);
    if (windows) run.RunOnWindows();
    run.WritePlayerFolder();
    run.Remember();
    c.play(run);
}

}  // namespace korv::test
