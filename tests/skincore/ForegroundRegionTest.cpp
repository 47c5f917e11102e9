// The foreground's shape and drag areas: rectangles of the visible controls,
// see-through pixels of the buttons' pictures cut out and added back by later
// controls, the screen's scale, and the rectangles a window region is made of.
#include <gtest/gtest.h>

#include "skincore/ForegroundRegion.h"
#include "tests/skincore/CoreFixtures.h"

namespace korv::test {
namespace {

// A 4 x 3 button picture whose pixels (1, 1) and (2, 1) are fully clear and
// (3, 0) half clear.
Picture RoundButton() {
    Picture p = Solid(4, 3, 0xFF804020);
    p.At(1, 1) = 0x00804020;
    p.At(2, 1) = 0x00804020;
    p.At(3, 0) = 0x80804020;
    return p;
}

// Lists each set pixel as a 1 x 1 rectangle, row by row, so that tests can compare against an
// ordered list.
std::vector<Rect> SetPixels(const Mask& m) {
    std::vector<Rect> pixels;
    for (int y = 0; y < m.height; ++y) {
        for (int x = 0; x < m.width; ++x) {
            if (m.At(x, y)) pixels.push_back({x, y, x + 1, y + 1});
        }
    }
    return pixels;
}

TEST(ForegroundRegion, ControlsShapeTheForeground) {
    const Picture round = RoundButton();
    const Picture opaque = Solid(4, 3, 0xFF804020);
    struct Case {
        const char* name;
        // Each control gives a name, a class, a rectangle as left, top, right, bottom (right and
        // bottom exclusive), visibility, the tag that DragMask reads, and a button picture.
        std::vector<ShapeControl> controls;
        std::vector<Rect> inside;
        std::vector<Rect> outside;
    };
    // In the button cases the picture sits at (2, 2). Its clear pixels (1, 1) and (2, 1) land at
    // (3, 3) and (4, 3), while the half-clear pixel (3, 0) lands at (5, 2) and stays inside.
    const Case cases[] = {
        {"the hidden panel and a label count, the background and a hidden bar do not",
         {{"background", "TImage", {0, 0, 20, 10}, true, 0, nullptr},
          {"bar", "TALProgressBar", {0, 0, 5, 5}, false, 1, nullptr},
          {"label", "TLabel", {10, 5, 14, 7}, true, 1, nullptr},
          {"Panel1", "TPanel", {15, 0, 20, 2}, false, 0, nullptr}},
         {{10, 5, 14, 7}, {15, 0, 20, 2}},
         {{0, 0, 10, 5}, {0, 7, 20, 10}}},
        {"a fully opaque button keeps its whole rectangle",
         {{"b", "TImgBtn", {2, 2, 6, 5}, true, 0, &opaque}},
         {{2, 2, 6, 5}},
         {}},
        {"a button loses its clear pixels, not its half clear ones",
         {{"b", "TImgBtn", {2, 2, 6, 5}, true, 0, &round}},
         {{2, 2, 6, 3}, {2, 3, 3, 4}, {5, 3, 6, 4}, {2, 4, 6, 5}},
         {{3, 3, 5, 4}}},
        {"a later control adds back what an earlier one cut",
         {{"b", "TImgBtn", {2, 2, 6, 5}, true, 0, &round},
          {"label", "TLabel", {4, 3, 5, 4}, true, 0, nullptr}},
         {{4, 3, 5, 4}},
         {{3, 3, 4, 4}}},
        {"an earlier control's rectangle does not survive a later button's clear pixel",
         {{"label", "TLabel", {0, 0, 10, 10}, true, 0, nullptr},
          {"b", "TImgBtn", {2, 2, 6, 5}, true, 0, &round}},
         {{0, 0, 10, 3}},
         {{3, 3, 5, 4}}},
        {"a hidden button cuts nothing",
         {{"label", "TLabel", {0, 0, 10, 10}, true, 0, nullptr},
          {"b", "TImgBtn", {2, 2, 6, 5}, false, 0, &round}},
         {{0, 0, 10, 10}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The controls are applied in list order over a 20 x 10 mask, so a later control's pixels
        // override an earlier one's.
        const Mask region = ForegroundRegion(c.controls, 20, 10);
        // Only the listed pixels are checked; all other pixels may be either set or clear.
        for (const Rect& r : c.inside) {
            for (int y = r.top; y < r.bottom; ++y) {
                for (int x = r.left; x < r.right; ++x)
                    EXPECT_TRUE(region.At(x, y)) << x << "," << y;
            }
        }
        for (const Rect& r : c.outside) {
            for (int y = r.top; y < r.bottom; ++y) {
                for (int x = r.left; x < r.right; ++x)
                    EXPECT_FALSE(region.At(x, y)) << x << "," << y;
            }
        }
    }
}

TEST(ForegroundRegion, TheDragAreasAreTaggedVisibleControlsButNeverButtons) {
    const Picture opaque = Solid(4, 3, 0xFF804020);
    const std::vector<ShapeControl> controls = {
        {"label", "TLabel", {0, 0, 3, 2}, true, 1, nullptr},
        {"untagged", "TLabel", {5, 0, 8, 2}, true, 0, nullptr},
        {"hidden", "TALProgressBar", {0, 4, 3, 6}, false, 1, nullptr},
        {"button", "TImgBtn", {5, 4, 9, 7}, true, 1, &opaque},
        {"bar", "TALProgressBar", {10, 0, 12, 1}, true, 1, nullptr},
    };
    const Mask drag = DragMask(controls, 12, 8);
    // Only the tagged, visible label (0 to 3 by 0 to 2) and bar (10 to 12 by 0 to 1) are set. The
    // button is tagged and visible but left out.
    EXPECT_EQ(SetPixels(drag), (std::vector<Rect>{{0, 0, 1, 1},
                                                  {1, 0, 2, 1},
                                                  {2, 0, 3, 1},
                                                  {10, 0, 11, 1},
                                                  {11, 0, 12, 1},
                                                  {0, 1, 1, 2},
                                                  {1, 1, 2, 2},
                                                  {2, 1, 3, 2}}));
}

TEST(ForegroundRegion, AScaleMultipliesEveryPixel) {
    const Picture round = RoundButton();
    const std::vector<ShapeControl> controls = {
        {"b", "TImgBtn", {2, 2, 6, 5}, true, 0, &round},
        {"label", "TLabel", {0, 0, 2, 1}, true, 1, nullptr},
    };
    const Mask one = ForegroundRegion(controls, 10, 6);
    struct Case {
        Scale scale;
        int width, height;
    };
    // A scale is numerator over denominator, and each side of the mask is multiplied by it: 10 x 6
    // at 3/2 gives 15 x 9.
    for (const Case& c : {Case{{2, 1}, 20, 12}, Case{{3, 2}, 15, 9}, Case{{1, 1}, 10, 6}}) {
        SCOPED_TRACE(testing::Message() << c.scale.numerator << "/" << c.scale.denominator);
        const Mask scaled = ForegroundRegion(controls, 10, 6, c.scale);
        ASSERT_EQ(scaled.width, c.width);
        ASSERT_EQ(scaled.height, c.height);
        for (int y = 0; y < scaled.height; ++y) {
            for (int x = 0; x < scaled.width; ++x) {
                // Each scaled pixel takes the value of the unscaled pixel its coordinates map back
                // to by integer division; at 3/2, x 4 maps to 4 * 2 / 3 = 2.
                EXPECT_EQ(scaled.At(x, y), one.At(x * c.scale.denominator / c.scale.numerator,
                                                  y * c.scale.denominator / c.scale.numerator))
                    << x << "," << y;
            }
        }
    }
    // At 2: each clear button pixel is a 2 x 2 hole.
    const Mask two = DragMask(controls, 10, 6, {2, 1});
    // Only the label is tagged, so its 2 x 1 rectangle becomes 4 x 2; the button adds nothing.
    EXPECT_EQ(two.Rects(), (std::vector<Rect>{{0, 0, 4, 2}}));
    const Mask region = ForegroundRegion(controls, 10, 6, {2, 1});
    // Clear pixel (3, 3) covers (6 to 7, 6 to 7) and (4, 3) covers (8 to 9, 6 to 7). The pixels
    // (5, 6) and (10, 6) come from the opaque (2, 3) and (5, 3).
    EXPECT_FALSE(region.At(6, 6));
    EXPECT_FALSE(region.At(9, 7));
    EXPECT_TRUE(region.At(5, 6));
    EXPECT_TRUE(region.At(10, 6));
}

TEST(ForegroundRegion, RectsMergeRowsOfTheSameSpan) {
    // Rects scans rows from the top and extends a rectangle while the next row has the same run.
    // Its output is ordered by top edge.
    Mask m(8, 6);
    m.Fill({1, 0, 4, 3}, true);  // one block
    m.Fill({6, 1, 8, 2}, true);  // a run beside it
    m.Fill({1, 3, 3, 4}, true);  // a narrower row under the block: a new rectangle
    // A single pixel becomes a 1 x 1 rectangle.
    m.Set(0, 5, true);
    EXPECT_EQ(m.Rects(),
              (std::vector<Rect>{{1, 0, 4, 3}, {6, 1, 8, 2}, {1, 3, 3, 4}, {0, 5, 1, 6}}));
    // Every set pixel is in exactly one rectangle.
    Mask covered(8, 6);
    // Each pixel is marked only once and the union must equal m, so any overlap or gap shows up
    // here.
    for (const Rect& r : m.Rects()) {
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) {
                EXPECT_FALSE(covered.At(x, y));
                covered.Set(x, y, true);
            }
        }
    }
    EXPECT_EQ(covered, m);
    // An empty mask yields no rectangles.
    EXPECT_TRUE(Mask(3, 3).Rects().empty());
}

}  // namespace
}  // namespace korv::test
