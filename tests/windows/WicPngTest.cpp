// PNG pictures through WIC: the pixels every reader of the project must agree
// on, and files that are no PNG.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/win32/WicPng.h"
#include "tests/support/PngSamples.h"
#include "tests/support/TinyPng.h"

namespace korv::test {
namespace {

std::string ReadSource(const char* rel) {
    // Wine's drive Z: is the root of the Linux file system the sources are in.
    std::ifstream in(std::string("Z:") + KORV_SOURCE_DIR + "/" + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(WicPng, DecodesTheKnownPixels) {
    for (const PngSample& sample : PngSamples()) {
        SCOPED_TRACE(sample.path);
        const std::string bytes = ReadSource(sample.path);
        ASSERT_FALSE(bytes.empty());
        const auto picture = win32::DecodePngWithWic(bytes.data(), bytes.size());
        ASSERT_TRUE(picture);
        ASSERT_EQ(picture->width, sample.width);
        ASSERT_EQ(picture->height, sample.height);
        ASSERT_EQ(picture->pixels.size(), size_t(sample.width) * size_t(sample.height));
        for (const PngPixel& p : sample.pixels) {
            EXPECT_EQ(picture->pixels[size_t(p.y) * size_t(sample.width) + size_t(p.x)], p.argb)
                << std::hex << "at " << std::dec << p.x << "," << p.y;
        }
    }
}

TEST(WicPng, WhatIsNoWholePngGivesNothing) {
    const std::string png = SolidPng(4, 4, 0x11223344);
    ASSERT_TRUE(win32::DecodePngWithWic(png.data(), png.size()));
    // A bitmap file: the system could read it, but skin pictures are PNG only.
    std::string bmp(14 + 40 + 4, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    bmp[2] = static_cast<char>(bmp.size());
    bmp[10] = 54;
    bmp[14] = 40;
    bmp[18] = 1;
    bmp[22] = 1;
    bmp[26] = 1;
    bmp[28] = 32;
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"the signature alone", png.substr(0, 8)},
        {"cut in the header", png.substr(0, 20)},
        {"cut in the data", png.substr(0, png.size() / 2)},
        {"a bitmap", bmp},
        {"text", "not a picture at all"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(win32::DecodePngWithWic(c.bytes.data(), c.bytes.size())) << c.what;
    }
}

}  // namespace
}  // namespace korv::test
