// Qt's PNG reader, the skin core's decoder on Linux, gives the pixels every
// reader of the project must agree on (WIC on Windows is held to the same).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/gui/QtPicture.h"
#include "skincore/PngDecoder.h"
#include "tests/support/PngSamples.h"

namespace korv::test {
namespace {

TEST(PngSamples, QtsReaderGivesTheKnownPixels) {
    gui::UseQtPngDecoder();
    for (const PngSample& sample : PngSamples()) {
        SCOPED_TRACE(sample.path);
        std::ifstream in(std::string(KORV_SOURCE_DIR) + "/" + sample.path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        const auto picture = DecodePng(bytes.data(), bytes.size());
        ASSERT_TRUE(picture);
        ASSERT_EQ(picture->width, sample.width);
        ASSERT_EQ(picture->height, sample.height);
        for (const PngPixel& p : sample.pixels) {
            EXPECT_EQ(picture->At(p.x, p.y), p.argb) << p.x << "," << p.y;
        }
    }
}

}  // namespace
}  // namespace korv::test
