// Pictures as plain memory: premultiplying as a layered window wants it,
// blending, copying and cutting.
#include <gtest/gtest.h>

#include "skincore/Picture.h"
#include "tests/skincore/CoreFixtures.h"

namespace korv::test {
namespace {

TEST(Picture, PremultipliedRoundsEachColourAsMulDiv) {
    struct Case {
        uint32_t straight;
        uint32_t premultiplied;
    };
    const Case cases[] = {
        {0xFF123456, 0xFF123456},  // opaque: unchanged
        {0x00FFFFFF, 0x00000000},  // clear: black
        {0x80FF8001, 0x80804001},  // 128; 128*128/255 = 64.25 -> 64; 1*128/255 = 0.502 -> 1
        {0x7FFF0301, 0x7F7F0100},  // 3*127/255 = 1.49 -> 1; 1*127/255 = 0.498 -> 0
        {0x01FF8080, 0x01010101},  // 255/255 = 1; 128/255 = 0.502 -> 1
        {0xC0C8C8C8, 0xC0979797},  // 200*192/255 = 150.59 -> 151
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.straight);
        Picture p = Solid(2, 1, c.straight);
        const Picture out = Premultiplied(p);
        EXPECT_EQ(out.At(1, 0), c.premultiplied) << std::hex << out.At(1, 0);
    }
}

TEST(Picture, DrawOverBlendsStraightAlphaAndClips) {
    struct Case {
        uint32_t dst;
        uint32_t src;
        uint32_t out;
    };
    const Case cases[] = {
        {0xFF000000, 0xFFFF0000, 0xFFFF0000},  // opaque source replaces
        {0xFF00FF00, 0x00FF0000, 0xFF00FF00},  // clear source leaves the ground
        {0xFF000000, 0x80FFFFFF, 0xFF808080},  // half white over black
        {0xFF0000FF, 0x40FF0000, 0xFF4000BF},  // a quarter red over blue
        {0x00000000, 0x80FF0000, 0x80FF0000},  // over nothing: the source as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.src << " over " << c.dst);
        Picture dst = Solid(3, 3, c.dst);
        DrawOver(dst, Solid(2, 2, c.src), 2, -1);  // only (2, 0) is covered
        EXPECT_EQ(dst.At(2, 0), c.out) << std::hex << dst.At(2, 0);
        EXPECT_EQ(dst.At(1, 0), c.dst);
        EXPECT_EQ(dst.At(2, 1), c.dst);
    }
}

TEST(Picture, CopyCropAndScale) {
    const Picture source = Pattern(6, 4, 1);
    Picture dst = Solid(6, 4, 0xFF000000);
    CopyRect(dst, source, {2, 1, 9, 3});  // clipped to both pictures
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            const bool inside = x >= 2 && y >= 1 && y < 3;
            EXPECT_EQ(dst.At(x, y), inside ? source.At(x, y) : 0xFF000000) << x << "," << y;
        }
    }
    const Picture part = Crop(source, {4, 2, 10, 10});
    ASSERT_EQ(part.width, 2);
    ASSERT_EQ(part.height, 2);
    EXPECT_EQ(part.At(1, 1), source.At(5, 3));
    EXPECT_TRUE(Crop(source, {7, 0, 9, 2}).Empty());

    // Nearest pixel: a 4-pixel row into 2 takes pixels 1 and 3 (the centres),
    // into 8 doubles each.
    Picture row(4, 1);
    row.pixels = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004};
    Picture narrow = Solid(2, 1, 0);
    DrawScaledOver(narrow, row, {0, 0, 2, 1});
    EXPECT_EQ(narrow.pixels, (std::vector<uint32_t>{0xFF000002, 0xFF000004}));
    Picture wide = Solid(8, 1, 0);
    DrawScaledOver(wide, row, {0, 0, 8, 1});
    EXPECT_EQ(wide.pixels, (std::vector<uint32_t>{0xFF000001, 0xFF000001, 0xFF000002, 0xFF000002,
                                                  0xFF000003, 0xFF000003, 0xFF000004, 0xFF000004}));
}

TEST(Picture, PartialTransparencyAndOpacity) {
    EXPECT_FALSE(PartiallyTransparent(Solid(3, 3, 0xFF102030)));
    Picture p = Solid(3, 3, 0xFF102030);
    p.At(1, 2) = 0xFE102030;
    EXPECT_TRUE(PartiallyTransparent(p));
    const Picture opaque = Opaque(Solid(2, 2, 0x00102030));
    EXPECT_EQ(opaque.At(0, 0), 0xFF102030u);  // the colour as stored, not blended
}

}  // namespace
}  // namespace korv::test
