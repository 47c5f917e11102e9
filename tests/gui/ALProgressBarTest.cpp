// The skin's progress bar, checked on its composed buffer: how far the bar
// reaches, where the peak sits for each direction, and what each layer keeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "components/ALProgressBar.h"
#include "tests/gui/Pictures.h"

namespace korv::test {
namespace {

// Opaque colours used by one layer each, so FindColour can count and bound each layer on the
// composed buffer; black is what no picture covers.
constexpr QRgb kBackground = 0xFF102030;
constexpr QRgb kBar = 0xFF40C040;
constexpr QRgb kPeak = 0xFFE0E000;
constexpr QRgb kDecoration = 0xFF8000FF;
constexpr QRgb kBlack = 0xFF000000;
// Range ends for checking the position's share across the widest possible span.
constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// A bar of w x h with background and bar pictures of its size.
void Prepare(TALProgressBar& bar, int w, int h) {
    // SetBackground also sizes the control to w x h, as BackgroundSetsTheSizeAndLosesItsAlpha
    // shows, so both pictures cover the whole control.
    bar.SetBackground(Solid(w, h, kBackground));
    bar.SetBar(Solid(w, h, kBar));
}

TEST(ALProgressBarTest, NewControlIs200By20) {
    TALProgressBar bar;
    EXPECT_EQ(bar.size(), QSize(200, 20));
    EXPECT_EQ(bar.Composed().size(), QSize(200, 20));
    EXPECT_EQ(bar.Min(), 0);
    EXPECT_EQ(bar.Max(), 100);
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_EQ(bar.Direction(), pdLeftToRight);
}

TEST(ALProgressBarTest, BarLengthFollowsPosition) {
    struct Case {
        int64_t min;
        int64_t max;
        int64_t position;
        int length;
    };
    // The length is w * (position - min) / (max - min), rounded down and clamped to 0..w: 1 of 100
    // over 356 columns is 3.56, so 3; kInt64Max - 1 of kInt64Max is just under 356, so 355; max at
    // or below min gives 0.
    const Case cases[] = {
        {0, 100, 1, 3},
        {0, 100, 50, 178},
        {0, 100, 99, 352},
        {0, 100, 100, 356},
        {0, 100, 150, 356},
        {0, 100, 0, 0},
        {0, 100, -5, 0},
        {-100, 100, 0, 178},
        {0, 10'000'000'000, 5'000'000'000, 178},
        {kInt64Min, kInt64Max, 0, 178},
        {0, kInt64Max, kInt64Max - 1, 355},
        {100, 50, 75, 0},  // Max below Min
        {100, 100, 150, 0},
    };
    const int w = 356;
    const int h = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << " of " << c.min << ".." << c.max);
        TALProgressBar bar;
        Prepare(bar, w, h);
        bar.SetMin(c.min);
        bar.SetMax(c.max);
        bar.SetPosition(c.position);
        const ColourArea drawn = FindColour(bar.Composed(), kBar);
        // The bar fills the full height, so its pixels number length times h, and the background
        // fills the rest.
        EXPECT_EQ(drawn.count, int64_t{c.length} * h);
        if (c.length > 0) {
            EXPECT_EQ(drawn.bounds, Ltrb(0, 0, c.length, h));
        }
        EXPECT_EQ(FindColour(bar.Composed(), kBackground).count, int64_t{w - c.length} * h);
    }
}

TEST(ALProgressBarTest, PeakOnlyWhilePositionIsInsideTheRange) {
    struct Case {
        int position;
        bool peak;
    };
    // Only a position strictly between min 0 and max 100 draws the peak; at either end or outside
    // the range none shows.
    const Case cases[] = {{-1, false}, {0, false},   {2, true},
                          {98, true},  {100, false}, {101, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        TALProgressBar bar;
        Prepare(bar, 100, 6);
        bar.SetPeak(Solid(4, 6, kPeak));
        bar.SetPosition(c.position);
        const ColourArea peak = FindColour(bar.Composed(), kPeak);
        EXPECT_EQ(peak.count, c.peak ? 4 * 6 : 0);
        if (c.peak) {
            // With w 100 and max 100 the bar ends at the position, and the 4-wide peak is centred
            // on that end.
            EXPECT_EQ(peak.bounds, Ltrb(c.position - 2, 0, c.position + 2, 6));
        }
    }
}

TEST(ALProgressBarTest, BarAndPeakRectanglesForEachDirection) {
    struct Case {
        int direction;
        int w, h;
        int64_t max, position;
        int pw, ph, px, py;
        QRect bar;
        QRect peak;  // the part inside the control
    };
    // Along the bar the peak starts at the bar's leading edge minus half its scaled length plus
    // the offset: left to right 178 - 24 - 11 = 143, right to left 256 - 24 - 11 = 221 with the
    // offset unmirrored, bottom to top 267 - 24 + 5 = 248. Across, it starts at (control - peak) /
    // 2 plus the offset and is clipped to the control; direction 7, outside the four, draws as
    // bottom to top.
    const Case cases[] = {
        {pdLeftToRight, 356, 24, 100, 50, 48, 24, -11, 0, Ltrb(0, 0, 178, 24),
         Ltrb(143, 0, 191, 24)},
        // An odd width loses a column: the peak is scaled into 2 * (pw / 2).
        {pdLeftToRight, 356, 24, 100, 50, 49, 24, -11, 0, Ltrb(0, 0, 178, 24),
         Ltrb(143, 0, 191, 24)},
        {pdRightToLeft, 356, 24, 356, 100, 48, 24, -11, 0, Ltrb(256, 0, 356, 24),
         Ltrb(221, 0, 269, 24)},
        {pdBottomToTop, 24, 356, 100, 25, 24, 48, 0, 5, Ltrb(0, 267, 24, 356),
         Ltrb(0, 248, 24, 296)},
        {pdTopToBottom, 24, 356, 100, 25, 24, 48, 0, 5, Ltrb(0, 0, 24, 89), Ltrb(0, 70, 24, 118)},
        {7, 24, 356, 100, 25, 24, 48, 0, 5, Ltrb(0, 267, 24, 356), Ltrb(0, 248, 24, 296)},
        // (24 - 29) / 2 truncates toward zero: -2, not -3.
        {pdBottomToTop, 24, 356, 100, 25, 29, 48, 5, 5, Ltrb(0, 267, 24, 356),
         Ltrb(3, 248, 24, 296)},
        // Likewise (20 - 25) / 2 for the height.
        {pdLeftToRight, 356, 20, 100, 50, 48, 25, 0, 4, Ltrb(0, 0, 178, 20), Ltrb(154, 2, 202, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "direction " << c.direction << ", peak " << c.pw << "x" << c.ph);
        TALProgressBar bar;
        Prepare(bar, c.w, c.h);
        bar.SetDirection(static_cast<TALProgressDirection>(c.direction));
        bar.SetMax(c.max);
        bar.SetPosition(c.position);
        const ColourArea drawn = FindColour(bar.Composed(), kBar);
        EXPECT_EQ(drawn.bounds, c.bar);
        EXPECT_TRUE(drawn.Solid());

        // The bar is checked before any peak picture is set; the offsets go in before the picture.
        bar.SetPeakOffsetX(c.px);
        bar.SetPeakOffsetY(c.py);
        bar.SetPeak(Solid(c.pw, c.ph, kPeak));
        const ColourArea peak = FindColour(bar.Composed(), kPeak);
        EXPECT_EQ(peak.bounds, c.peak);
        EXPECT_TRUE(peak.Solid());
    }
}

TEST(ALProgressBarTest, MaxBelowMinDrawsNeitherBarNorPeak) {
    TALProgressBar bar;
    Prepare(bar, 100, 10);
    bar.SetPeak(Solid(6, 10, kPeak));
    bar.SetMin(50);
    bar.SetMax(40);
    bar.SetPosition(45);
    // A position between 40 and 50 and one above both leave only the background.
    EXPECT_EQ(FindColour(bar.Composed(), kBackground).count, 100 * 10);
    bar.SetPosition(60);
    EXPECT_EQ(FindColour(bar.Composed(), kBackground).count, 100 * 10);
}

TEST(ALProgressBarTest, BackgroundSetsTheSizeAndLosesItsAlpha) {
    TALProgressBar bar;
    QImage background = Solid(427, 23, kBackground);
    background.setPixel(0, 0, qRgba(1, 2, 3, 0));
    background.setPixel(1, 0, qRgba(200, 150, 100, 128));
    bar.SetBackground(background);
    EXPECT_EQ(bar.size(), QSize(427, 23));
    ASSERT_EQ(bar.Composed().size(), QSize(427, 23));
    // Alpha is dropped without blending: a fully transparent pixel and a half transparent one both
    // keep their colour at full opacity, in the composed buffer and in Background().
    EXPECT_EQ(bar.Composed().pixel(0, 0), qRgb(1, 2, 3));
    EXPECT_EQ(bar.Composed().pixel(1, 0), qRgb(200, 150, 100));
    EXPECT_EQ(bar.Background().pixel(0, 0), qRgb(1, 2, 3));
    EXPECT_FALSE(bar.Background().hasAlphaChannel());
}

TEST(ALProgressBarTest, BarLosesItsAlphaAndDecorationKeepsIt) {
    TALProgressBar bar;
    bar.SetBackground(Solid(100, 10, kBackground));
    QImage barPicture = Solid(100, 10, kBar);
    // RGB_MASK keeps only the colour, so this pixel's alpha is 0, yet the composed pixel shows
    // kBar opaque.
    barPicture.setPixel(0, 0, kBar & RGB_MASK);  // fully transparent, colour kept
    bar.SetBar(barPicture);
    bar.SetPosition(50);
    EXPECT_EQ(bar.Composed().pixel(0, 0), kBar);

    // Left half opaque, right half transparent.
    QImage decoration = Solid(8, 4, kDecoration);
    for (int y = 0; y < 4; ++y)
        for (int x = 4; x < 8; ++x) decoration.setPixel(x, y, qRgba(255, 255, 255, 0));
    bar.SetDecorationOffsetX(47);
    bar.SetDecorationOffsetY(3);
    bar.SetDecoration(decoration);
    const ColourArea drawn = FindColour(bar.Composed(), kDecoration);
    // The 8 x 4 decoration at (47, 3) shows only its opaque left half, x 47..51 and y 3..7; at x
    // 51 its transparent half lets the background through, since the bar of 50 ends at x 50, and
    // just below at y 7 the bar shows.
    EXPECT_EQ(drawn.bounds, Ltrb(47, 3, 51, 7));
    EXPECT_TRUE(drawn.Solid());
    EXPECT_EQ(bar.Composed().pixel(51, 3), kBackground);
    EXPECT_EQ(bar.Composed().pixel(49, 7), kBar);
}

TEST(ALProgressBarTest, WhatNoPictureCoversIsBlackOrTheBackground) {
    TALProgressBar bar;
    bar.SetBackground(Solid(100, 10, kBackground));
    bar.SetBar(Solid(50, 10, kBar));
    // The control is now wider than its pictures: at 100 of 100 the bar should span all 150
    // columns, yet its 50-wide picture gives only 0..50, the background covers 50..100 and black
    // the rest.
    bar.resize(150, 10);
    bar.SetPosition(100);  // the bar should reach the end; its picture stops at 50
    ASSERT_EQ(bar.Composed().size(), QSize(150, 10));
    EXPECT_EQ(FindColour(bar.Composed(), kBar).bounds, Ltrb(0, 0, 50, 10));
    EXPECT_EQ(FindColour(bar.Composed(), kBackground).bounds, Ltrb(50, 0, 100, 10));
    const ColourArea black = FindColour(bar.Composed(), kBlack);
    EXPECT_EQ(black.bounds, Ltrb(100, 0, 150, 10));
    EXPECT_TRUE(black.Solid());
}

TEST(ALProgressBarTest, TheProgressBarInterfaceDrivesTheControl) {
    TALProgressBar bar;
    Prepare(bar, 200, 4);
    IProgressBar& progress = bar;
    progress.SetMax(400);
    progress.SetPosition(100);
    EXPECT_EQ(progress.Max(), 400);
    EXPECT_EQ(progress.Position(), 100);
    // Through the interface, 100 of 400 over 200 columns gives a bar 50 wide.
    EXPECT_EQ(FindColour(bar.Composed(), kBar).bounds, Ltrb(0, 0, 50, 4));
}

}  // namespace
}  // namespace korv::test
