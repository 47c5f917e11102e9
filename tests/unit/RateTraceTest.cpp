/*
 * Checks that a RateTrace sampling a shared byte counter writes whitespace-separated millisecond
 * and byte-count pairs. The pairs must start at time 0, contain no zero counts, never step back in
 * time, and end with the counter's final value.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <utility>
#include <vector>

#include "Units/RateTrace.h"
#include "tests/support/TempDir.h"

namespace korv {
namespace {

TEST(RateTrace, SamplesFromTheFirstByteAndEndsWithTheLastCount) {
    test::TempDir dir;
    const std::filesystem::path file = std::filesystem::path(dir.Path()) / "trace.txt";
    std::atomic<int64_t> received{0};
    {
        // The trace lives only in this block, so its destructor runs before the file is opened;
        // the check that the last sample is 52000 depends on that order.
        RateTrace trace(file, [&] { return received.load(); });
        received = 1000;
        received = 52'000;
    }
    std::ifstream in(file);
    std::vector<std::pair<int64_t, int64_t>> samples;
    for (int64_t ms, bytes; in >> ms >> bytes;) samples.emplace_back(ms, bytes);
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(samples.front().first, 0);
    EXPECT_EQ(samples.back().second, 52'000);
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_GT(samples[i].second, 0);
        if (i > 0) {
            EXPECT_GE(samples[i].first, samples[i - 1].first);
        }
    }
}

}  // namespace
}  // namespace korv
