// The first-paint watch shared by both front ends: one report, after the last
// of its windows has ended its first paint, whatever the order and repeats.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/FirstPaint.h"

namespace korv {
namespace {

TEST(FirstPaintWatch, ReportsOnceWhenEveryWindowHasPainted) {
    // The values are never read: the three distinct addresses serve only as window identities.
    const int a = 0, b = 0, c = 0;
    const struct {
        const char* name;
        std::size_t windows;
        std::vector<const void*> paints;
        int reportAfter;  // index into paints; -1: never
    } cases[] = {
        {"one window", 1, {&a, &a}, 0},
        {"two in order", 2, {&a, &b}, 1},
        {"a window painted twice counts once", 2, {&a, &a, &a, &b, &a}, 3},
        {"only one of two", 2, {&b, &b, &b}, -1},
        {"three", 3, {&c, &a, &c, &b, &b}, 3},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        std::vector<int> reportedAt;
        long long reported = -1;
        int step = 0;
        // The callback records the step at which it fired and the elapsed milliseconds it was
        // given.
        FirstPaintWatch watch(std::chrono::steady_clock::now(), t.windows, [&](long long ms) {
            reportedAt.push_back(step);
            reported = ms;
        });
        // step is captured by reference, so the callback records the index of the paint that set
        // it off.
        for (; step < static_cast<int>(t.paints.size()); ++step) watch.Painted(t.paints[step]);
        if (t.reportAfter < 0) {
            EXPECT_TRUE(reportedAt.empty());
            EXPECT_FALSE(watch.Done());
        } else {
            // Exactly one report, at the paint that completes the set. In "three", the paints c,
            // a, c, b reach three distinct windows at index 3, and the later repeat of b adds
            // nothing.
            EXPECT_EQ(reportedAt, std::vector<int>{t.reportAfter});
            EXPECT_GE(reported, 0);
            EXPECT_TRUE(watch.Done());
        }
    }
}

TEST(FirstPaintWatch, CountsFromTheGivenStart) {
    long long reported = -1;
    // The start lies five seconds in the past, so the elapsed time reported must be at least 5000
    // ms.
    FirstPaintWatch watch(std::chrono::steady_clock::now() - std::chrono::seconds(5), 1,
                          [&](long long ms) { reported = ms; });
    // Any address serves as a window identity, even that of the local variable.
    watch.Painted(&reported);
    EXPECT_GE(reported, 5000);
}

}  // namespace
}  // namespace korv
