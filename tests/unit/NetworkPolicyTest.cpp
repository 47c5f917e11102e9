/*
 * Checks that ParseRate reads a bare byte count or a K, M or G suffix in either case as a power of
 * 1024. Zero, signs, fractions, extra letters, spaces, empty text and values too large all read as
 * no rate. It also checks that FormatRate's text parses back to the same number.
 */
#include <gtest/gtest.h>

#include "Units/NetworkPolicy.h"

namespace korv {
namespace {

TEST(NetworkPolicy, RatesReadAsCurlReadsThem) {
    const struct {
        const char* text;
        std::optional<int64_t> rate;
    } cases[] = {
        {"100", 100},
        {"2M", 2'097'152},
        {"2m", 2'097'152},
        {"1536k", 1'572'864},
        {"1G", 1'073'741'824},
        {"0", std::nullopt},
        {"0K", std::nullopt},
        {"", std::nullopt},
        {"K", std::nullopt},
        {"-1", std::nullopt},
        {"1.5M", std::nullopt},
        {"2MB", std::nullopt},
        {" 2M", std::nullopt},
        {"9007199254740993", std::nullopt},
        {"8388609G", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseRate(c.text), c.rate) << c.text;
    }
}

TEST(NetworkPolicy, AFormattedRateReadsBackAsItself) {
    for (int64_t rate : {int64_t{1}, int64_t{1000}, int64_t{1024}, int64_t{1'572'864},
                         int64_t{2'097'152}, int64_t{3} << 30, int64_t{1025}}) {
        EXPECT_EQ(ParseRate(FormatRate(rate)), rate) << FormatRate(rate);
    }
    // 2 × 1024 × 1024 = 2,097,152 is written as 2M. 1,572,864 is not a whole number of M but is
    // 1536 × 1024, so it is written as 1536K.
    EXPECT_EQ(FormatRate(2'097'152), "2M");
    EXPECT_EQ(FormatRate(1'572'864), "1536K");
}

}  // namespace
}  // namespace korv
