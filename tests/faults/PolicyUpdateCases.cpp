#include "tests/faults/PolicyUpdateCases.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "tests/faults/NetworkFault.h"

namespace korv::test {
namespace {

const char kLargeFile[] = "/packs/world.pak.bz2";

NetworkPolicy Retrying(int retries) {
    NetworkPolicy policy;
    policy.retries = retries;
    return policy;
}

std::function<bool(const Request&)> Is(std::string method, std::string path) {
    return [method, path](const Request& r) { return r.method == method && r.Path() == path; };
}

// The batch is reset halfway once; a retry asks again.
void RetriedReset(ClientRun& run) {
    const auto batches = std::make_shared<Arrivals>();
    run.Server().SetHandler(FaultyAtFirst(TreeHandler(run.Tree()), Is("POST", "/download.php"),
                                          FaultyAnswer(run.Tree(), Fault::ResetMidBody), 1,
                                          batches));
    const ProcessResult r = run.Run({.network = Retrying(2)});
    ClientRun::ExpectSucceeded(r);
    run.ExpectOldOrNew(true);
    EXPECT_EQ(batches->Count(), 2u);
}

// The large file's GET meets a busy server once, told to come back in a second.
void RetriedBusyServer(ClientRun& run) {
    const auto gets = std::make_shared<Arrivals>();
    run.Server().SetHandler(FaultyAtFirst(TreeHandler(run.Tree()), Is("GET", kLargeFile),
                                          FaultyAnswer(run.Tree(), Fault::Busy), 1, gets));
    const ProcessResult r = run.Run({.network = Retrying(1)});
    ClientRun::ExpectSucceeded(r);
    EXPECT_EQ(r.out.find("BZ_Error"), std::string::npos) << r.out;
    run.ExpectOldOrNew(true);
    const auto times = gets->Times();
    ASSERT_EQ(times.size(), 2u);
    EXPECT_GE(times[1] - times[0], std::chrono::seconds(1)) << "Retry-After was not honoured";
}

// The primary is busy for the large file whatever happens; a mirror has it.
// Retries stay off: each address is tried once anyway.
void MirrorServes(ClientRun& run) {
    const auto primary = std::make_shared<Arrivals>();
    run.Server().SetHandler(FaultyAtFirst(TreeHandler(run.Tree()), Is("GET", kLargeFile),
                                          FaultyAnswer(run.Tree(), Fault::Busy), 1000, primary));
    FaultServer mirror(TreeHandler(run.Tree()));
    NetworkPolicy policy;
    policy.mirrors = {mirror.BaseUrl()};
    const ProcessResult r = run.Run({.network = policy});
    ClientRun::ExpectSucceeded(r);
    run.ExpectOldOrNew(true);
    EXPECT_EQ(primary->Count(), 1u);
    std::string asked;
    for (const auto& request : mirror.Requests())
        asked += request.method + " " + request.target + "\n";
    EXPECT_NE(asked.find(std::string("GET ") + kLargeFile), std::string::npos) << asked;
    // files.xml comes from the primary address only.
    EXPECT_EQ(asked.find("/files.xml"), std::string::npos) << asked;
}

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
        {"RetriedReset", RetriedReset},
        {"RetriedBusyServer", RetriedBusyServer},
        {"MirrorServes", MirrorServes},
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
