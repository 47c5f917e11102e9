// Transient network faults when the operator has switched retries on, and
// servers that fail when mirrors are configured: the job must get past what a
// second attempt or another address cures, in one run, and fail as before on
// what they cannot.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>

#include "tests/faults/FaultCase.h"
#include "tests/faults/NetworkFault.h"
#include "tests/support/FreePort.h"

namespace korv::test {
namespace {

constexpr size_t kRetries = 2;
constexpr size_t kAlways = 1000;

// The tree, but the leg's first `faulty` requests get the fault (none: all
// are answered well).
Handler FaultyAtFirst(const ServerTree& tree, Leg leg, std::optional<Fault> fault, size_t faulty,
                      std::shared_ptr<Arrivals> arrivals) {
    const Handler healthy = TreeHandler(tree);
    return FaultyAtFirst(
        healthy, [leg](const Request& r) { return Hits(leg, r); },
        fault ? FaultyAnswer(tree, *fault) : healthy, faulty, std::move(arrivals));
}

// How a case the retries cannot cure ends: as with retries off.
struct Unretried {
    size_t asked;  // the leg's requests: 1 when the failure is not transient
    std::vector<std::u16string> boxes;
    const char* cause;  // parts with "*" between them
};

struct RetryCase {
    Fault fault;
    Leg leg;
    size_t faulty;  // how many of the leg's requests get the fault
    std::optional<Unretried> fails = std::nullopt;
};

std::ostream& operator<<(std::ostream& out, const RetryCase& c) {
    return out << FaultName(c.fault) << " on " << LegName(c.leg) << " " << c.faulty << "x";
}

class RetryFaults : public FaultCaseTest, public ::testing::WithParamInterface<RetryCase> {
  protected:
    void SetUp() override {
        if (GetParam().fault == Fault::StallAfterHeaders) stallSeconds_ = kStallSeconds;
        network_.retries = kRetries;
    }
};

TEST_P(RetryFaults, EndsInOneRun) {
    const RetryCase& c = GetParam();
    Prepare(Offered(), OnDisk());
    const auto hits = std::make_shared<Arrivals>();
    server_.SetHandler(FaultyAtFirst(tree_, c.leg, c.fault, c.faulty, hits));
    RunJob(server_.BaseUrl());
    stallSeconds_ = 60;
    const auto times = hits->Times();
    if (c.fails) {
        EXPECT_EQ(times.size(), c.fails->asked);
        ExpectEnding(Ending::Failed);
        EXPECT_EQ(Boxes(), c.fails->boxes);
        EXPECT_TRUE(Says(cause_, c.fails->cause)) << cause_;
        ExpectNothingLost();
        ExpectRepairedByHealthyRun();
        return;
    }
    // One attempt more than the faulty ones, and no box for a failure the
    // retry cured.
    EXPECT_EQ(times.size(), c.faulty + 1);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{});
    EXPECT_EQ(cause_, "");
    ExpectAllVerified();
    if (c.fault == Fault::Busy) {
        for (size_t i = 1; i < times.size(); ++i) {
            EXPECT_GE(times[i] - times[i - 1], std::chrono::seconds(1))
                << "attempt " << i + 1 << " came before the server's Retry-After";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RetryFaults,
    ::testing::Values(
        RetryCase{Fault::ResetMidBody, Leg::Manifest, 1},
        RetryCase{Fault::ResetMidBody, Leg::Single, 1},
        RetryCase{Fault::ResetMidBody, Leg::Batch, 1}, RetryCase{Fault::Busy, Leg::Manifest, 1},
        RetryCase{Fault::Busy, Leg::Single, 2}, RetryCase{Fault::Busy, Leg::Batch, 1},
        RetryCase{Fault::StallAfterHeaders, Leg::Manifest, 1},
        RetryCase{Fault::StallAfterHeaders, Leg::Single, 1},
        RetryCase{Fault::StallAfterHeaders, Leg::Batch, 1},
        RetryCase{
            Fault::ResetMidBody, Leg::Single, kAlways,
            Unretried{1 + kRetries, {}, "big.bin.bz2: Failure when receiving data from the peer"}},
        RetryCase{Fault::NotFoundPage, Leg::Single, kAlways,
                  Unretried{1,
                            {u"BZ_Error: -5"},
                            "not a bzip2 stream (BZ_Error -5) where big.bin was expected "
                            "(HTTP 404 from"}},
        RetryCase{Fault::WrongContent, Leg::Batch, kAlways,
                  Unretried{1, {u"readme.txt"}, "digest mismatch for readme.txt"}}),
    [](const ::testing::TestParamInfo<RetryCase>& info) {
        const RetryCase& c = info.param;
        return std::string(FaultName(c.fault)) + "_" + LegName(c.leg) +
               (c.faulty == kAlways ? "_Always" : "_" + std::to_string(c.faulty) + "Times");
    });

// A mirror is a second server with the same tree. Fault::UnreachablePort
// stands for an address where nothing listens.
struct MirrorCase {
    const char* name;
    Leg leg;
    Fault primary;                              // what the primary answers the leg
    std::vector<std::optional<Fault>> mirrors;  // each mirror's fault on the leg, or none
    bool verified;                              // otherwise every address failed
};

void PrintTo(const MirrorCase& c, std::ostream* out) {
    *out << c.name;
}

class MirrorFaults : public FaultCaseTest, public ::testing::WithParamInterface<MirrorCase> {};

TEST_P(MirrorFaults, EachFileComesFromAnAddressThatServesIt) {
    const MirrorCase& c = GetParam();
    Prepare(Offered(), OnDisk());
    const auto primaryHits = std::make_shared<Arrivals>();
    server_.SetHandler(FaultyAtFirst(tree_, c.leg, c.primary, kAlways, primaryHits));
    std::vector<std::unique_ptr<FaultServer>> mirrors;
    std::vector<std::shared_ptr<Arrivals>> mirrorHits;
    std::vector<std::string> addresses = {server_.BaseUrl()};
    for (const auto& fault : c.mirrors) {
        mirrorHits.push_back(std::make_shared<Arrivals>());
        if (fault == Fault::UnreachablePort) {
            addresses.push_back("http://127.0.0.1:" + std::to_string(FindFreePort()) + "/");
            continue;
        }
        mirrors.push_back(std::make_unique<FaultServer>(
            FaultyAtFirst(tree_, c.leg, fault, kAlways, mirrorHits.back())));
        addresses.push_back(mirrors.back()->BaseUrl());
    }
    network_.mirrors.assign(addresses.begin() + 1, addresses.end());
    RunJob(server_.BaseUrl());

    // Every address is tried once for the request, in order, until one serves
    // it; none but the primary is asked for files.xml.
    EXPECT_EQ(primaryHits->Count(), 1u);
    bool served = false;
    for (size_t i = 0; i < c.mirrors.size(); ++i) {
        if (c.mirrors[i] == Fault::UnreachablePort) continue;
        EXPECT_EQ(mirrorHits[i]->Count(), served ? 0u : 1u) << addresses[i + 1];
        served = served || !c.mirrors[i];
    }
    for (const auto& mirror : mirrors) {
        for (const auto& r : mirror->Requests()) EXPECT_NE(r.Path(), "/files.xml");
    }
    if (c.verified) {
        EXPECT_EQ(Boxes(), std::vector<std::u16string>{});
        EXPECT_EQ(cause_, "");
        ExpectAllVerified();
        return;
    }
    ExpectEnding(Ending::Failed);
    for (const auto& address : addresses) {
        // "http://127.0.0.1:PORT/": the cause names the host and port at least.
        const std::string hostPort = address.substr(7, address.size() - 8);
        EXPECT_NE(cause_.find(hostPort), std::string::npos) << hostPort << " in " << cause_;
    }
    ExpectNothingLost();
    network_ = {};
    ExpectRepairedByHealthyRun();
}

const MirrorCase kMirrorCases[] = {
    {"BusyPrimary_SingleGet", Leg::Single, Fault::Busy, {std::nullopt}, true},
    {"ResetPrimary_Batch", Leg::Batch, Fault::ResetMidBody, {std::nullopt}, true},
    {"BusyPrimaryAndUnreachableMirror_SingleGet",
     Leg::Single,
     Fault::Busy,
     {Fault::UnreachablePort, std::nullopt},
     true},
    {"EveryAddressFails_SingleGet",
     Leg::Single,
     Fault::Busy,
     {Fault::UnreachablePort, Fault::ServerErrorPage},
     false},
    {"EveryAddressFails_Batch",
     Leg::Batch,
     Fault::ResetMidBody,
     {Fault::ResetMidBody, Fault::UnreachablePort},
     false},
};

INSTANTIATE_TEST_SUITE_P(Cases, MirrorFaults, ::testing::ValuesIn(kMirrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korv::test
