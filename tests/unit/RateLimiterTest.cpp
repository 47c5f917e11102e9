#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "Units/RateLimiter.h"

namespace korv {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// A clock that moves only when the limiter sleeps, or when the test says
// time went by between chunks.
struct FakeTime {
    nanoseconds now{1'000'000'000};
    std::vector<nanoseconds> sleeps;

    RateLimiter Limiter(int64_t rate) {
        return RateLimiter(
            rate, [this] { return now; },
            [this](nanoseconds d) {
                sleeps.push_back(d);
                now += d;
            });
    }
    nanoseconds Slept() const {
        nanoseconds total{0};
        for (nanoseconds d : sleeps) total += d;
        return total;
    }
};

int64_t Ms(nanoseconds d) {
    return std::chrono::duration_cast<milliseconds>(d).count();
}

TEST(RateLimiter, BytesTakenCostTheirShareOfASecondBeyondAnEighthOfASecondInTheBucket) {
    const struct {
        const char* name;
        int64_t rate;
        std::vector<size_t> chunks;
        milliseconds idleBefore;  // time passing before the chunks
        int64_t sleptMs;          // rounded down
    } cases[] = {
        // The bucket starts with an eighth of a second: 125 of 1000 bytes are free.
        {"within the bucket", 1000, {100, 25}, milliseconds(0), 0},
        {"one second's bytes", 1000, {1000}, milliseconds(0), 875},
        {"in small chunks", 1000, std::vector<size_t>(100, 10), milliseconds(0), 875},
        {"ten seconds at 2M", 2 * 1024 * 1024, std::vector<size_t>(1280, 16384), milliseconds(0),
         9875},
        // A long quiet period fills the bucket to an eighth of a second, no more.
        {"after a quiet minute", 1000, {2000}, milliseconds(60'000), 1875},
        {"a chunk larger than the bucket", 100, {16384}, milliseconds(0), 163'720},
    };
    for (const auto& c : cases) {
        FakeTime time;
        RateLimiter limiter = time.Limiter(c.rate);
        time.now += c.idleBefore;
        size_t total = 0;
        for (size_t n : c.chunks) {
            limiter.Take(n, nullptr);
            total += n;
        }
        EXPECT_EQ(Ms(time.Slept()), c.sleptMs) << c.name;
        EXPECT_EQ(limiter.Taken(), static_cast<int64_t>(total)) << c.name;
        for (nanoseconds d : time.sleeps) EXPECT_LE(d, milliseconds(100)) << c.name;
    }
}

TEST(RateLimiter, AStopEndsTheWaitAtTheNextStep) {
    FakeTime time;
    std::atomic<bool> stop{false};
    RateLimiter stopping(
        1000, [&] { return time.now; },
        [&](nanoseconds d) {
            time.sleeps.push_back(d);
            time.now += d;
            if (time.sleeps.size() == 3) stop = true;
        });
    stopping.Take(100'000, &stop);
    EXPECT_EQ(time.sleeps.size(), 3u);
    EXPECT_EQ(stopping.Taken(), 100'000);
}

}  // namespace
}  // namespace korv
