/*
 * Checks the retry policy's pure functions with fixed inputs, so no network or real clock is
 * involved. TransientFailure sorts a failure into ask-again or give-up. Backoff turns a retry
 * count and a random draw into a capped exponential wait. RetryAfter reads a server's Retry-After
 * value against a given now, and RetryWait chooses between those two waits.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

#include "Units/RetryPolicy.h"

namespace korv {
namespace {

// Every case shares one URL. code is the curl or decoder code, and status defaults to 0.
Failure TransferFailure(FailureKind kind, int code, long status = 0) {
    Failure f = Failure::Of(kind, "http://127.0.0.1:1/a.bz2");
    f.code = code;
    f.httpStatus = status;
    return f;
}

// The HTTP cases all carry the same curl code, so the status alone decides: 408, 429 and the 5xx
// codes other than 501 are retried, while 401, 403 and 404 are not. A Stream failure stays final
// even with a 503 status, so the kind outranks the status.
TEST(RetryPolicy, OnlyTransientFailuresAreAskedAgain) {
    const struct {
        const char* name;
        Failure failure;
        bool transient;
    } cases[] = {
        {"refused", TransferFailure(FailureKind::Connection, CURLE_COULDNT_CONNECT), true},
        {"reset", TransferFailure(FailureKind::Transfer, CURLE_RECV_ERROR), true},
        {"cut", TransferFailure(FailureKind::Transfer, CURLE_PARTIAL_FILE), true},
        {"empty reply", TransferFailure(FailureKind::Transfer, CURLE_GOT_NOTHING), true},
        {"stall", TransferFailure(FailureKind::TimedOut, CURLE_OPERATION_TIMEDOUT), true},
        {"408", TransferFailure(FailureKind::Transfer, CURLE_WRITE_ERROR, 408), true},
        {"429", TransferFailure(FailureKind::Transfer, CURLE_WRITE_ERROR, 429), true},
        {"500", TransferFailure(FailureKind::Transfer, CURLE_WRITE_ERROR, 500), true},
        {"502", TransferFailure(FailureKind::Transfer, CURLE_WRITE_ERROR, 502), true},
        {"503", TransferFailure(FailureKind::Transfer, CURLE_WRITE_ERROR, 503), true},
        {"504", TransferFailure(FailureKind::Transfer, CURLE_WRITE_ERROR, 504), true},
        {"401", TransferFailure(FailureKind::Transfer, CURLE_WRITE_ERROR, 401), false},
        {"403", TransferFailure(FailureKind::Transfer, CURLE_WRITE_ERROR, 403), false},
        {"404", TransferFailure(FailureKind::Transfer, CURLE_WRITE_ERROR, 404), false},
        {"501", TransferFailure(FailureKind::Transfer, CURLE_WRITE_ERROR, 501), false},
        {"unknown host", TransferFailure(FailureKind::Connection, CURLE_COULDNT_RESOLVE_HOST),
         false},
        {"tls", TransferFailure(FailureKind::Tls, CURLE_PEER_FAILED_VERIFICATION), false},
        {"stopped", TransferFailure(FailureKind::Stopped, CURLE_ABORTED_BY_CALLBACK), false},
        // The decoder's verdicts on a body: asking again brings the same bytes.
        {"stream error in a 503 body", TransferFailure(FailureKind::Stream, -5, 503), false},
        {"stream error in a 200 body", TransferFailure(FailureKind::Stream, -5, 200), false},
        {"digest mismatch", TransferFailure(FailureKind::DigestMismatch, 0), false},
        {"disk", TransferFailure(FailureKind::FileSystem, 28), false},
    };
    for (const auto& c : cases) EXPECT_EQ(TransientFailure(c.failure), c.transient) << c.name;
}

// The expected waits equal unit × min(1000 ms × 2^retry, 60 s). Retry 3 at 0.999 gives 8000 ×
// 0.999 = 7992. Retry 6 is the first one capped (64 s becomes 60 s, so 30000 at 0.5), and retry
// 1000 must not overflow.
TEST(RetryPolicy, FullJitterBackoffDoublesUpToTheCap) {
    const struct {
        int retry;
        double unit;
        long long ms;
    } cases[] = {
        {0, 0.0, 0},        {0, 0.5, 500},    {0, 0.999, 999},     {1, 0.5, 1000},
        {2, 0.5, 2000},     {3, 0.999, 7992}, {5, 0.5, 16'000},    {6, 0.5, 30'000},
        {6, 0.999, 59'940}, {7, 0.5, 30'000}, {30, 0.999, 59'940}, {1000, 0.5, 30'000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Backoff(c.retry, c.unit).count(), c.ms) << c.retry << " " << c.unit;
    }
}

// Whole non-negative seconds and the three HTTP date forms are accepted and capped at 60 s, so 61
// and a 20-digit number both give 60000 and a past date gives 0. A sign, a fraction, empty text, a
// word, an unknown month or hour 25 give nothing.
TEST(RetryPolicy, RetryAfterInSecondsOrAsADateUpToTheCap) {
    // Sun, 06 Nov 1994 08:49:37 GMT
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(784111777));
    const struct {
        const char* value;
        std::optional<long long> ms;
    } cases[] = {
        {"0", 0},
        {"2", 2000},
        {" 7 ", 7000},
        {"60", 60'000},
        {"61", 60'000},
        {"99999999999999999999", 60'000},
        {"Sun, 06 Nov 1994 08:49:42 GMT", 5000},
        {"Sunday, 06-Nov-94 08:49:47 GMT", 10'000},
        {"Sun Nov  6 08:49:40 1994", 3000},
        {"Sun, 06 Nov 1994 09:49:37 GMT", 60'000},
        {"Sun, 06 Nov 1994 08:00:00 GMT", 0},  // already past
        {"-1", std::nullopt},
        {"1.5", std::nullopt},
        {"", std::nullopt},
        {"soon", std::nullopt},
        {"Sun, 06 Foo 1994 08:49:42 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 25:49:42 GMT", std::nullopt},
    };
    for (const auto& c : cases) {
        // Dates are measured from the now passed in, so 08:49:42 against 08:49:37 is 5000 ms.
        const std::optional<Milliseconds> got = RetryAfter(c.value, now);
        ASSERT_EQ(got.has_value(), c.ms.has_value()) << c.value;
        if (got) {
            EXPECT_EQ(got->count(), *c.ms) << c.value;
        }
    }
}

// A server wait wins even at zero, where retry 5 would otherwise wait 16 s. With none, retry 0 at
// 0.5 backs off 500 ms.
TEST(RetryPolicy, TheServersWaitWinsOverTheBackoff) {
    EXPECT_EQ(RetryWait(0, 0.5, Milliseconds(3000)).count(), 3000);
    EXPECT_EQ(RetryWait(5, 0.5, Milliseconds(0)).count(), 0);
    EXPECT_EQ(RetryWait(0, 0.5, std::nullopt).count(), 500);
}

}  // namespace
}  // namespace korv
