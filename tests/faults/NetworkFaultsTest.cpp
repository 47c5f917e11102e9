// Networks and servers that fail while a whole job runs: each fault hits the
// manifest, the single GET of a large file that has an older copy on disk, or the
// download.php batch, whichever takes a different way through the engine.
#include <arpa/nameser.h>
#include <gtest/gtest.h>
#include <resolv.h>

#include <cstdio>
#include <ostream>

#include "Units/Bzip.h"
#include "Units/Curl.h"
#include "tests/faults/FaultCase.h"
#include "tests/support/FreePort.h"
#include "tests/support/Subprocess.h"

namespace korv::test {
namespace {

// The stall limit while the fault plays (60 s otherwise): short enough that
// stalled cases end quickly.
constexpr long kStallSeconds = 2;

enum class Leg { Manifest, Single, Batch };

enum class Fault {
    CutWithLength,
    CutChunked,
    CutAtClose,  // "Connection: close" and no length: the cut looks like an end
    ResetMidBody,
    StallAfterHeaders,
    Trickle,
    Garbage,
    NotFoundPage,
    ServerErrorPage,
    BatchLeavesOutAFile,
    BatchWithExtraBytes,
    WrongContent,
    UnreachablePort,
    UnresolvableName,
};

struct NetworkCase {
    Fault fault;
    Leg leg;
    Ending ending;
    std::vector<std::u16string> boxes;  // captions in order; exceptions as u"exception"
    const char* cause;                  // parts of the failure cause, "*" between them
    bool viaPacksmith = false;          // also run packsmith update against the fault
};

const char* FaultName(Fault f) {
    switch (f) {
        case Fault::CutWithLength:
            return "CutWithLength";
        case Fault::CutChunked:
            return "CutChunked";
        case Fault::CutAtClose:
            return "CutAtClose";
        case Fault::ResetMidBody:
            return "ResetMidBody";
        case Fault::StallAfterHeaders:
            return "StallAfterHeaders";
        case Fault::Trickle:
            return "Trickle";
        case Fault::Garbage:
            return "Garbage";
        case Fault::NotFoundPage:
            return "NotFoundPage";
        case Fault::ServerErrorPage:
            return "ServerErrorPage";
        case Fault::BatchLeavesOutAFile:
            return "LeavesOutAFile";
        case Fault::BatchWithExtraBytes:
            return "ExtraBytesAfterTheLastStream";
        case Fault::WrongContent:
            return "WrongContent";
        case Fault::UnreachablePort:
            return "UnreachablePort";
        case Fault::UnresolvableName:
            return "UnresolvableName";
    }
    return "?";
}

const char* LegName(Leg leg) {
    switch (leg) {
        case Leg::Manifest:
            return "Manifest";
        case Leg::Single:
            return "SingleGet";
        case Leg::Batch:
            return "Batch";
    }
    return "?";
}

std::ostream& operator<<(std::ostream& out, const NetworkCase& c) {
    return out << FaultName(c.fault) << " on " << LegName(c.leg);
}

// The parts of pattern ("*" between them) appear in text in that order.
bool Says(const std::string& text, std::string_view pattern) {
    size_t at = 0;
    for (;;) {
        const size_t star = pattern.find('*');
        at = text.find(pattern.substr(0, star), at);
        if (at == std::string::npos) return false;
        if (star == std::string_view::npos) return true;
        at += star;
        pattern.remove_prefix(star + 1);
    }
}

const std::string kHtml = "<html><head><title>Oops</title></head><body><h1>Oops</h1></body></html>";

std::string FirstHalf(const std::string& body) {
    return body.substr(0, body.size() / 2);
}

// The reply a fault gives instead of body (streams: the batch's, one by one).
Reply Faulty(Fault fault, const std::vector<std::string>& streams) {
    std::string body;
    for (const auto& s : streams) body += s;
    const std::string length = std::to_string(body.size());
    Reply reply;
    switch (fault) {
        case Fault::CutWithLength:
            return Reply::CutAfter(body, body.size() / 2);
        case Fault::CutChunked: {
            // One chunk announced whole, half of it sent.
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", body.size());
            return reply
                .Send(Reply::Head(200, {{"Transfer-Encoding", "chunked"}}) + size + FirstHalf(body))
                .Close();
        }
        case Fault::CutAtClose:
            return Reply::Raw(Reply::Head(200, {{"Connection", "close"}}) + FirstHalf(body));
        case Fault::ResetMidBody:
            return reply.Send(Reply::Head(200, {{"Content-Length", length}}) + FirstHalf(body))
                .Reset();
        case Fault::StallAfterHeaders:
            return Reply::Stall(Reply::Head(200, {{"Content-Length", length}}));
        case Fault::Trickle:
            // Slower than a byte a second, then a cut that would show if the
            // stall limit let the trickle run to its end.
            reply.Send(Reply::Head(200, {{"Content-Length", length}}));
            for (size_t i = 0; i < 40 && i < body.size(); ++i) {
                reply.Sleep(std::chrono::milliseconds(1500)).Send(body.substr(i, 1));
            }
            return reply.Close();
        case Fault::Garbage:
            return Reply::Raw(
                "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 not HTTP at all\r\n\r\n" +
                FirstHalf(body));
        case Fault::NotFoundPage:
            return Reply::Status(404, kHtml, "text/html");
        case Fault::ServerErrorPage:
            return Reply::Status(500, kHtml, "text/html");
        case Fault::BatchLeavesOutAFile: {
            std::string shorter;
            for (size_t i = 0; i < streams.size(); ++i) {
                if (i != 1) shorter += streams[i];
            }
            return Reply::Ok(shorter);
        }
        case Fault::BatchWithExtraBytes:
            return Reply::Ok(body + "<br>Notice: undefined index in download.php");
        case Fault::WrongContent: {
            std::string other;
            BzCompress("a valid stream of other bytes", other);
            return Reply::Ok(other + body.substr(streams.front().size()));
        }
        case Fault::UnreachablePort:
        case Fault::UnresolvableName:
            break;
    }
    return Reply::Status(500, "no reply for this fault");
}

std::string Big() {
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 9);
    return big;
}

// Offered: a large file (one GET), and a batch of a file with an older copy, a
// critical one with an older copy, a new one in a new folder, a "once" file and
// one that is already up to date.
std::vector<ClientFile> Offered() {
    return {{"big.bin", Big(), false, false, 11 * MiB},
            {"readme.txt", "Welcome to Korvessa, season two\n"},
            {"bin\\game.exe", "ELF pretend, rebuilt", true},
            {"data\\ui\\skin.pak", "skin bytes"},
            {"config.ini", "volume=5\n", false, true},
            {"docs\\same.txt", "unchanged"}};
}

std::vector<ClientFile> OnDisk() {
    return {{"big.bin", "the player's older copy of big.bin"},
            {"readme.txt", "Welcome to Korvessa\n"},
            {"bin\\game.exe", "ELF pretend"},
            {"docs\\same.txt", "unchanged"}};
}

// A name no resolver is ever asked about: a label past 63 bytes cannot be put
// in a DNS query, so glibc fails before it builds one (strace shows no packet
// leaving the machine).
const std::string kUnresolvable = std::string(64, 'k') + ".invalid";

// Checked before the job runs, so that a C library that would send the query
// stops the case instead.
bool NoQueryCanBeBuilt(const std::string& name) {
    unsigned char query[NS_PACKETSZ];
    return res_mkquery(ns_o_query, name.c_str(), ns_c_in, ns_t_a, nullptr, 0, nullptr, query,
                       sizeof query) < 0;
}

class NetworkFaults : public FaultCaseTest, public ::testing::WithParamInterface<NetworkCase> {
  protected:
    // Only the stalling cases shorten the limit: it holds for the healthy
    // requests of a run too, which a busy machine may hold up for seconds.
    void SetUp() override {
        const Fault f = GetParam().fault;
        if (f == Fault::StallAfterHeaders || f == Fault::Trickle) stallSeconds_ = kStallSeconds;
    }

    Handler FaultyTree(const NetworkCase& c) const {
        return [this, c](const Request& r) {
            const bool manifest = r.Path() == "/files.xml";
            const bool batch = r.Path() == "/download.php";
            const bool hit = (c.leg == Leg::Manifest && manifest) ||
                             (c.leg == Leg::Batch && batch) ||
                             (c.leg == Leg::Single && r.Path() == "/big.bin.bz2");
            if (!hit) return TreeHandler(tree_)(r);
            if (manifest) return Faulty(c.fault, {tree_.manifest});
            if (!batch) return Faulty(c.fault, {tree_.streams.at("big.bin.bz2")});
            std::vector<std::string> streams;
            for (const auto& name : BatchNames(r.body)) streams.push_back(tree_.streams.at(name));
            return Faulty(c.fault, streams);
        };
    }

    std::string Address(const NetworkCase& c) const {
        if (c.fault == Fault::UnreachablePort) {
            return "http://127.0.0.1:" + std::to_string(FindFreePort()) + "/";
        }
        if (c.fault == Fault::UnresolvableName) return "http://" + kUnresolvable + "/";
        return server_.BaseUrl();
    }

    // packsmith update against the same fault prints the status, then the cause.
    void ExpectPacksmithSays(const NetworkCase& c) {
        const auto r =
            RunProcess({KORV_PACKSMITH, "update", "--server", Address(c), "--dir", ClientDir()});
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        const std::string status = "Could not update files\n";
        const size_t at = r.out.find(status);
        ASSERT_NE(at, std::string::npos) << r.out;
        const std::string line = r.out.substr(
            at + status.size(), r.out.find('\n', at + status.size()) - at - status.size());
        EXPECT_TRUE(Says(line, c.cause)) << line;
        after_ = TakeSnapshot(ClientDir());
        ExpectNothingLost();
    }
};

TEST_P(NetworkFaults, Survives) {
    const NetworkCase& c = GetParam();
    if (c.fault == Fault::UnresolvableName) {
        ASSERT_TRUE(NoQueryCanBeBuilt(kUnresolvable));
    }
    Prepare(Offered(), OnDisk());
    server_.SetHandler(FaultyTree(c));
    RunJob(Address(c));
    stallSeconds_ = 60;
    ExpectEnding(c.ending);
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_TRUE(Says(cause_, c.cause)) << cause_;
    ExpectNothingLost();
    // The older copy stays whole; a transfer that failed before the batch
    // changed nothing (a mismatch alone lets the batch run).
    if (c.leg == Leg::Single) {
        EXPECT_EQ(after_.at("big.bin"), before_.at("big.bin"));
    }
    if (c.leg == Leg::Manifest || (c.leg == Leg::Single && c.fault != Fault::WrongContent)) {
        EXPECT_EQ(FilesOf(after_), FilesOf(before_));
    }
    if (c.viaPacksmith) ExpectPacksmithSays(c);
    ExpectRepairedByHealthyRun();
}

const std::u16string kXmlError = u"Error in XML file!";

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
        return std::string(FaultName(info.param.fault)) + "_" + LegName(info.param.leg);
    });

}  // namespace
}  // namespace korv::test
