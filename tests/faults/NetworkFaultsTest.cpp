// Networks and servers that fail while a whole job runs: each fault hits the
// manifest, the single GET of a large file that has an older copy on disk, or the
// download.php batch, whichever takes a different way through the engine.
#include <arpa/nameser.h>
#include <gtest/gtest.h>
#include <resolv.h>

#include <ostream>

#include "tests/faults/FaultCase.h"
#include "tests/faults/NetworkFault.h"
#include "tests/support/FreePort.h"
#include "tests/support/Subprocess.h"

namespace korv::test {
namespace {

// One row of the suite: the fault, the request it hits, and how the job must end.
struct NetworkCase {
    Fault fault;
    Leg leg;
    Ending ending;
    std::vector<std::u16string> boxes;  // captions in order; exceptions as u"exception"
    const char* cause;                  // parts of the failure cause, "*" between them
    bool viaPacksmith = false;          // also run packsmith update against the fault
};

// Lets gtest print a parameter as its fault and leg instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const NetworkCase& c) {
    return out << FaultName(c.fault) << " on " << LegName(c.leg);
}

// A name no resolver is ever asked about: a label past 63 bytes cannot be put
// in a DNS query, so glibc fails before it builds one (strace shows no packet
// leaving the machine).
const std::string kUnresolvable = std::string(64, 'k') + ".invalid";

// Checked before the job runs, so that a C library that would send the query
// stops the case instead.
bool NoQueryCanBeBuilt(const std::string& name) {
    // res_mkquery returns a negative value when it cannot encode the name into the buffer, here
    // because of the 64-byte label.
    unsigned char query[NS_PACKETSZ];
    return res_mkquery(ns_o_query, name.c_str(), ns_c_in, ns_t_a, nullptr, 0, nullptr, query,
                       sizeof query) < 0;
}

// Runs each NetworkCase through a whole job, using FaultCaseTest's client directory, server, tree
// and snapshots.
class NetworkFaults : public FaultCaseTest, public ::testing::WithParamInterface<NetworkCase> {
  protected:
    // Only the stalling cases shorten the limit: it holds for the healthy
    // requests of a run too, which a busy machine may hold up for seconds.
    void SetUp() override {
        const Fault f = GetParam().fault;
        // kStallSeconds is why the Trickle causes below read "the last 2 seconds".
        if (f == Fault::StallAfterHeaders || f == Fault::Trickle) stallSeconds_ = kStallSeconds;
    }

    // Called again for the packsmith run, so UnreachablePort gets a newly found free port each
    // time, one with nothing listening.
    std::string Address(const NetworkCase& c) const {
        if (c.fault == Fault::UnreachablePort) {
            return "http://127.0.0.1:" + std::to_string(FindFreePort()) + "/";
        }
        // Every other fault is played by the test server at its own address.
        if (c.fault == Fault::UnresolvableName) return "http://" + kUnresolvable + "/";
        return server_.BaseUrl();
    }

    // packsmith update against the same fault prints the status, then the cause.
    void ExpectPacksmithSays(const NetworkCase& c) {
        const auto r =
            RunProcess({KORV_PACKSMITH, "update", "--server", Address(c), "--dir", ClientDir()});
        // Each case run through packsmith must end with exit code 1.
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        const std::string status = "Could not update files\n";
        const size_t at = r.out.find(status);
        ASSERT_NE(at, std::string::npos) << r.out;
        // Takes the rest of the line after the status. If no newline follows, npos minus the
        // offset is still huge, so substr stops at the end of the output.
        const std::string line = r.out.substr(
            at + status.size(), r.out.find('\n', at + status.size()) - at - status.size());
        EXPECT_TRUE(Says(line, c.cause)) << line;
        // A fresh snapshot makes ExpectNothingLost judge packsmith's run rather than the job's.
        after_ = TakeSnapshot(ClientDir());
        ExpectNothingLost();
    }
};

TEST_P(NetworkFaults, Survives) {
    const NetworkCase& c = GetParam();
    if (c.fault == Fault::UnresolvableName) {
        // ASSERT ends the case here if a query for the name could be built.
        ASSERT_TRUE(NoQueryCanBeBuilt(kUnresolvable));
    }
    // Offered's files are set against OnDisk's older copies and missing files.
    Prepare(Offered(), OnDisk());
    // Only the case's leg gets the fault; every other request is answered from the healthy tree.
    server_.SetHandler(FaultyTree(tree_, c.fault, c.leg));
    RunJob(Address(c));
    // Restores the default stall limit before the later runs of this case.
    stallSeconds_ = 60;
    ExpectEnding(c.ending);
    // Box captions must match in number and order; an empty list means no box appeared.
    EXPECT_EQ(Boxes(), c.boxes);
    // An empty cause, as in the Aborted rows, matches any text.
    EXPECT_TRUE(Says(cause_, c.cause)) << cause_;
    ExpectNothingLost();
    // The older copy stays whole; a transfer that failed before the batch
    // changed nothing (a mismatch alone lets the batch run).
    if (c.leg == Leg::Single) {
        // big.bin, whose GET the Single leg hits, must keep its older contents byte for byte.
        EXPECT_EQ(after_.at("big.bin"), before_.at("big.bin"));
    }
    // Manifest faults must leave the client's files as they were; among Single cases, only
    // WrongContent may go on to change files.
    if (c.leg == Leg::Manifest || (c.leg == Leg::Single && c.fault != Fault::WrongContent)) {
        EXPECT_EQ(FilesOf(after_), FilesOf(before_));
    }
    // Only rows marked true also run packsmith against the same fault.
    if (c.viaPacksmith) ExpectPacksmithSays(c);
    ExpectRepairedByHealthyRun();
}

// The caption expected when the cut manifest is read as if it were whole.
const std::u16string kXmlError = u"Error in XML file!";

// Not every fault meets every leg. UnreachablePort and UnresolvableName fail before any request is
// sent, so only the manifest leg has them, and the two batch faults hit only download.php.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetworkFaults,
    ::testing::Values(
        NetworkCase{Fault::CutWithLength,
                    Leg::Manifest,
                    Ending::Failed,
                    {},
                    "files.xml: Transferred a partial file"},
        NetworkCase{Fault::CutWithLength,
                    Leg::Single,
                    Ending::Failed,
                    {},
                    "big.bin.bz2: Transferred a partial file",
                    true},
        NetworkCase{Fault::CutWithLength,
                    Leg::Batch,
                    Ending::Failed,
                    {},
                    "download.php: Transferred a partial file"},
        NetworkCase{Fault::CutChunked,
                    Leg::Manifest,
                    Ending::Failed,
                    {},
                    "files.xml: Transferred a partial file"},
        NetworkCase{Fault::CutChunked,
                    Leg::Batch,
                    Ending::Failed,
                    {},
                    "download.php: Transferred a partial file"},
        NetworkCase{Fault::CutAtClose,
                    Leg::Manifest,
                    Ending::Failed,
                    {kXmlError},
                    "files.xml gives no readable hash for bin\\game.exe"},
        NetworkCase{Fault::CutAtClose,
                    Leg::Single,
                    Ending::Failed,
                    {},
                    "big.bin.bz2: the response ended before the stream of big.bin"},
        NetworkCase{Fault::CutAtClose,
                    Leg::Batch,
                    Ending::Failed,
                    {},
                    "download.php: the response ended before the stream of bin\\game.exe"},
        NetworkCase{Fault::ResetMidBody,
                    Leg::Manifest,
                    Ending::Failed,
                    {},
                    "files.xml: Failure when receiving data from the peer"},
        NetworkCase{Fault::ResetMidBody,
                    Leg::Single,
                    Ending::Failed,
                    {},
                    "big.bin.bz2: Failure when receiving data from the peer"},
        NetworkCase{Fault::ResetMidBody,
                    Leg::Batch,
                    Ending::Failed,
                    {},
                    "download.php: Failure when receiving data from the peer",
                    true},
        NetworkCase{Fault::StallAfterHeaders,
                    Leg::Manifest,
                    Ending::Failed,
                    {},
                    "files.xml: Timeout was reached: Operation too slow"},
        NetworkCase{Fault::StallAfterHeaders,
                    Leg::Single,
                    Ending::Failed,
                    {},
                    "big.bin.bz2: Timeout was reached: Operation too slow"},
        NetworkCase{Fault::StallAfterHeaders,
                    Leg::Batch,
                    Ending::Failed,
                    {},
                    "download.php: Timeout was reached: Operation too slow"},
        NetworkCase{Fault::Trickle,
                    Leg::Manifest,
                    Ending::Failed,
                    {},
                    "files.xml: Timeout was reached: Operation too slow. Less than 1 bytes/sec "
                    "transferred the last 2 seconds"},
        NetworkCase{Fault::Trickle,
                    Leg::Batch,
                    Ending::Failed,
                    {},
                    "download.php: Timeout was reached: Operation too slow. Less than 1 bytes/sec "
                    "transferred the last 2 seconds"},
        NetworkCase{Fault::Garbage,
                    Leg::Manifest,
                    Ending::Failed,
                    {},
                    "files.xml: Unsupported protocol: Received HTTP/0.9 when not allowed",
                    true},
        NetworkCase{Fault::Garbage,
                    Leg::Single,
                    Ending::Failed,
                    {},
                    "big.bin.bz2: Unsupported protocol: Received HTTP/0.9 when not allowed"},
        NetworkCase{Fault::Garbage,
                    Leg::Batch,
                    Ending::Failed,
                    {},
                    "download.php: Unsupported protocol: Received HTTP/0.9 when not allowed"},
        NetworkCase{Fault::NotFoundPage, Leg::Manifest, Ending::Aborted, {u"exception"}, ""},
        NetworkCase{Fault::NotFoundPage,
                    Leg::Single,
                    Ending::Failed,
                    {u"BZ_Error: -5"},
                    "not a bzip2 stream (BZ_Error -5) where big.bin was expected (HTTP 404 from"},
        NetworkCase{
            Fault::NotFoundPage,
            Leg::Batch,
            Ending::Failed,
            {u"BZ_Error: -5"},
            "not a bzip2 stream (BZ_Error -5) where readme.txt was expected (HTTP 404 from"},
        NetworkCase{Fault::ServerErrorPage, Leg::Manifest, Ending::Aborted, {u"exception"}, ""},
        NetworkCase{Fault::ServerErrorPage,
                    Leg::Batch,
                    Ending::Failed,
                    {u"BZ_Error: -5"},
                    "not a bzip2 stream (BZ_Error -5) where * was expected (HTTP 500 from",
                    true},
        NetworkCase{Fault::BatchLeavesOutAFile,
                    Leg::Batch,
                    Ending::Failed,
                    {u"bin\\game.exe"},
                    "download.php: the response ended before the stream of config.ini; digest "
                    "mismatch for bin\\game.exe, data\\ui\\skin.pak"},
        NetworkCase{Fault::BatchWithExtraBytes,
                    Leg::Batch,
                    Ending::Failed,
                    {u"BZ_Error: -2"},
                    "more data than the files asked for (BZ_Error -2) after the last file"},
        NetworkCase{Fault::WrongContent,
                    Leg::Single,
                    Ending::Failed,
                    {u"big.bin"},
                    "digest mismatch for big.bin"},
        NetworkCase{Fault::WrongContent,
                    Leg::Batch,
                    Ending::Failed,
                    {u"readme.txt"},
                    "digest mismatch for readme.txt"},
        NetworkCase{Fault::UnreachablePort,
                    Leg::Manifest,
                    Ending::Failed,
                    {},
                    "files.xml: Couldn't connect to server",
                    true},
        NetworkCase{Fault::UnresolvableName,
                    Leg::Manifest,
                    Ending::Failed,
                    {},
                    "files.xml: Couldn't resolve host name",
                    true}),
    [](const ::testing::TestParamInfo<NetworkCase>& info) {
        // Gives names such as "CutWithLength_Manifest". Each fault and leg pair appears at most
        // once, so the names are unique, as gtest requires.
        return std::string(FaultName(info.param.fault)) + "_" + LegName(info.param.leg);
    });

}  // namespace
}  // namespace korv::test
