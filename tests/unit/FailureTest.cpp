/*
 * Checks how a Failure turns into its one-line cause and how libcurl result codes map to failure
 * kinds. The first test builds failures through Of, System, Stop and FromException, sets
 * systemText and more by hand on some, and compares each Cause() with the expected text. The
 * second test feeds CURLcode values to TransferFailureKind and compares the kind it returns.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "Units/Curl.h"
#include "Units/Failure.h"

namespace korv {
namespace {

TEST(Failure, TheCauseLineIsWhatFailedThenTheSystemsTextThenTheRest) {
    // With no system text and no more, the cause is the given text alone.
    Failure noSystem = Failure::Of(FailureKind::Manifest, "files.xml gives no readable hash for a");
    // System joins what failed and the system's text with ": ". It also records the code and the
    // file, and sets the kind to FileSystem, as the checks after the loop show.
    Failure system = Failure::System("cannot write a.pak", "a.pak", SystemError{ENOSPC, "full"});
    // With an empty what and only more set, the cause is more alone, with no separator in front of
    // it.
    Failure onlyMore = Failure::Of(FailureKind::DigestMismatch, {});
    onlyMore.more = "digest mismatch for a, b";
    Failure transfer = Failure::Of(FailureKind::Connection, "http://127.0.0.1:1/files.xml");
    transfer.systemText = "Couldn't connect to server";
    // The cause is what, then ": " and systemText, then more exactly as given. The leading space
    // here is more's own, since nothing is added before it.
    transfer.more = " (HTTP 404 from http://127.0.0.1:1/files.xml)";
    const struct {
        Failure failure;
        std::string cause;
    } cases[] = {
        {noSystem, "files.xml gives no readable hash for a"},
        {system, "cannot write a.pak: full"},
        {onlyMore, "digest mismatch for a, b"},
        {transfer,
         "http://127.0.0.1:1/files.xml: Couldn't connect to server (HTTP 404 from "
         "http://127.0.0.1:1/files.xml)"},
        {Failure::Stop(), "stopped"},
        {Failure::FromException(nullptr), ""},
    };
    // Stop gives the fixed text "stopped". FromException given a null exception gives an empty
    // cause.
    for (const auto& c : cases) EXPECT_EQ(c.failure.Cause(), c.cause);
    EXPECT_EQ(system.code, ENOSPC);
    EXPECT_EQ(system.file, "a.pak");
    EXPECT_EQ(system.kind, FailureKind::FileSystem);
}

TEST(Failure, LibcurlCodesMapToKinds) {
    const struct {
        CURLcode code;
        FailureKind kind;
    } cases[] = {
        {CURLE_COULDNT_RESOLVE_HOST, FailureKind::Connection},
        {CURLE_COULDNT_CONNECT, FailureKind::Connection},
        {CURLE_PEER_FAILED_VERIFICATION, FailureKind::Tls},
        {CURLE_SSL_CONNECT_ERROR, FailureKind::Tls},
        {CURLE_SSL_CACERT_BADFILE, FailureKind::Tls},
        {CURLE_OPERATION_TIMEDOUT, FailureKind::TimedOut},
        {CURLE_ABORTED_BY_CALLBACK, FailureKind::Stopped},
        {CURLE_PARTIAL_FILE, FailureKind::Transfer},
        {CURLE_RECV_ERROR, FailureKind::Transfer},
        {CURLE_WRITE_ERROR, FailureKind::Transfer},
    };
    // Streaming c.code names the failing CURLcode by number in the test output.
    for (const auto& c : cases) EXPECT_EQ(TransferFailureKind(c.code), c.kind) << c.code;
}

}  // namespace
}  // namespace korv
