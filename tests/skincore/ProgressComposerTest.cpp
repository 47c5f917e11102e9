// The progress bar's core: the bar's length, where the bar and the peak go in
// each direction, and the composition of the four pictures.
#include <gtest/gtest.h>

#include <limits>

#include "skincore/ProgressComposer.h"
#include "tests/skincore/CoreFixtures.h"

namespace korv::test {
namespace {

constexpr uint32_t kBackground = 0xFF102030;
constexpr uint32_t kBar = 0xFFC08040;
constexpr uint32_t kPeak = 0xFFFFFFFF;

// The rectangle that holds every pixel of that colour, and whether it holds
// nothing else.
struct Area {
    Rect bounds;
    int64_t count = 0;
    bool Solid() const { return count == int64_t{bounds.Width()} * bounds.Height(); }
};
Area Find(const Picture& p, uint32_t colour) {
    Area a{{p.width, p.height, 0, 0}, 0};
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            if (p.At(x, y) != colour) continue;
            ++a.count;
            a.bounds = {std::min(a.bounds.left, x), std::min(a.bounds.top, y),
                        std::max(a.bounds.right, x + 1), std::max(a.bounds.bottom, y + 1)};
        }
    }
    if (a.count == 0) a.bounds = {};
    return a;
}

TEST(ProgressComposer, BarLength) {
    constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
    struct Case {
        int64_t position, min, max;
        int size;
        int64_t length;
    };
    const Case cases[] = {
        {1, 0, 100, 356, 3},
        {50, 0, 100, 356, 178},
        {99, 0, 100, 356, 352},
        {100, 0, 100, 356, 356},
        {150, 0, 100, 356, 356},
        {5'000'000'000, 0, 10'000'000'000, 356, 178},
        {kMax64 - 1, 0, kMax64, 1000, 999},  // no overflow near the end of the range
        {-50, -100, 0, 200, 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BarLength(c.position, c.min, c.max, c.size), c.length) << c.position;
    }
}

TEST(ProgressComposer, TheLaunchersTotalBarPutsItsPeakOnTheBarsEnd) {
    ProgressComposer bar;
    bar.SetSize(356, 26);
    bar.SetPeak(Solid(49, 24, kPeak));
    bar.peakOffsetX = -11;
    bar.peakOffsetY = -1;
    bar.position = 50;
    ProgressLayout l = bar.Layout();
    EXPECT_TRUE(l.bar);
    EXPECT_EQ(l.revealed, (Rect{0, 0, 178, 26}));
    EXPECT_TRUE(l.peak);
    EXPECT_EQ(l.peakRect, (Rect{143, 0, 191, 24}));  // one pixel narrower than the peak
    bar.direction = pdRightToLeft;
    bar.max = 356;
    bar.position = 100;  // L = 100
    l = bar.Layout();
    EXPECT_EQ(l.revealed, (Rect{256, 0, 356, 26}));
    EXPECT_EQ(l.peakRect, (Rect{221, 0, 269, 24}));
}

TEST(ProgressComposer, EachDirectionRevealsTheBarFromItsSide) {
    struct Case {
        TALProgressDirection direction;
        Rect bar;
        Rect peak;  // a 4 x 6 peak
    };
    // 100 x 60 at 25 %: L = 25 across, 15 down.
    const Case cases[] = {
        {pdLeftToRight, {0, 0, 25, 60}, {23, 27, 27, 33}},
        {pdRightToLeft, {75, 0, 100, 60}, {73, 27, 77, 33}},
        {pdBottomToTop, {0, 45, 100, 60}, {48, 42, 52, 48}},
        {pdTopToBottom, {0, 0, 100, 15}, {48, 12, 52, 18}},
        {static_cast<TALProgressDirection>(7), {0, 45, 100, 60}, {48, 42, 52, 48}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.direction));
        ProgressComposer bar;
        bar.SetBackground(Solid(100, 60, kBackground));
        bar.SetBar(Solid(100, 60, kBar));
        bar.SetPeak(Solid(4, 6, kPeak));
        bar.direction = c.direction;
        bar.position = 25;
        const Picture p = bar.Compose();
        ASSERT_EQ(p.width, 100);
        ASSERT_EQ(p.height, 60);
        const Area peak = Find(p, kPeak);
        EXPECT_EQ(peak.bounds, c.peak);
        EXPECT_TRUE(peak.Solid());
        const Area drawn = Find(p, kBar);
        EXPECT_EQ(drawn.count + peak.count + Find(p, kBackground).count, 100 * 60);
        EXPECT_EQ(drawn.bounds, c.bar);
    }
}

TEST(ProgressComposer, EmptyFullAndBackwardRangesShowNoPeak) {
    struct Case {
        int64_t min, max, position;
        int64_t barPixels;
        bool peak;
    };
    const Case cases[] = {
        {0, 100, 0, 0, false},                               // at Min: background only
        {0, 100, 100, 1000, false},                          // full: no peak
        {0, 100, 150, 1000, false}, {50, 40, 45, 0, false},  // Max below Min: nothing
        {50, 40, 60, 0, false},     {0, 100, 50, 500 - 12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " at " << c.position);
        ProgressComposer bar;
        bar.SetBackground(Solid(100, 10, kBackground));
        bar.SetBar(Solid(100, 10, kBar));
        bar.SetPeak(Solid(4, 6, kPeak));
        bar.min = c.min;
        bar.max = c.max;
        bar.position = c.position;
        const Picture p = bar.Compose();
        EXPECT_EQ(Find(p, kBar).count, c.barPixels);
        EXPECT_EQ(Find(p, kPeak).count, c.peak ? 24 : 0);
    }
}

TEST(ProgressComposer, LayersAreOpaqueBelowAndBlendedAbove) {
    ProgressComposer bar;
    // A background and a bar with alpha are kept without it, colours as stored.
    Picture background = Solid(100, 10, 0x00010203);
    background.At(70, 0) = 0x80C89664;
    bar.SetBackground(background);
    EXPECT_EQ(bar.Width(), 100);
    EXPECT_EQ(bar.Height(), 10);
    bar.SetBar(Solid(50, 10, 0x10C08040));
    bar.SetDecoration(Solid(8, 4, 0x80FFFFFF));
    bar.decorationOffsetX = 47;
    bar.decorationOffsetY = 3;
    bar.SetSize(150, 10);
    bar.position = 100;  // the bar reaches the end; its picture stops at 50
    const Picture p = bar.Compose();
    EXPECT_EQ(p.At(0, 0), kBar);
    EXPECT_EQ(p.At(60, 0), 0xFF010203u);
    EXPECT_EQ(p.At(70, 0), 0xFFC89664u);
    EXPECT_EQ(p.At(120, 5), 0xFF000000u);  // neither background nor bar: black
    // Half white over the bar and over the background.
    EXPECT_EQ(p.At(48, 3), 0xFFE0C0A0u);
    EXPECT_EQ(p.At(52, 6), 0xFF808181u);
    EXPECT_EQ(p.At(55, 3), 0xFF010203u);
}

}  // namespace
}  // namespace korv::test
