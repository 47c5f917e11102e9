// The picture control and the one form every control keeps its pictures in.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "components/Image.h"
#include "tests/gui/Pictures.h"

namespace korv::test {
namespace {

// Palette, greyscale and 16-bit PNGs come out as 8-bit straight ARGB, colour
// values of transparent pixels included.
TEST(TruecolourTest, PngsOfEveryKindBecomeStraightArgb32) {
    // The palette's fully transparent entry has non-zero colour bytes, so the test can see that
    // they survive conversion.
    QImage palette(2, 1, QImage::Format_Indexed8);
    palette.setColorTable({qRgba(10, 20, 30, 0), qRgba(200, 100, 50, 255)});
    palette.setPixel(0, 0, 0);
    palette.setPixel(1, 0, 1);

    QImage grey(2, 1, QImage::Format_Grayscale8);
    grey.setPixel(0, 0, qRgb(77, 77, 77));
    grey.setPixel(1, 0, qRgb(200, 200, 200));

    QImage deep(2, 1, QImage::Format_RGBA64);
    // These are 16-bit channels, and only the high byte of each is expected after conversion:
    // 0x1212 becomes 0x12, and alpha 0x8080 becomes 0x80.
    deep.setPixelColor(0, 0, QColor::fromRgba64(0x1212, 0x3434, 0x5656, 0));
    deep.setPixelColor(1, 0, QColor::fromRgba64(0xFFFF, 0x8080, 0x0000, 0x8080));

    struct Case {
        const char* name;
        QImage image;
        QRgb left;
        QRgb right;
    };
    const Case cases[] = {
        {"palette", palette, qRgba(10, 20, 30, 0), qRgba(200, 100, 50, 255)},
        {"greyscale", grey, qRgb(77, 77, 77), qRgb(200, 200, 200)},
        {"16-bit", deep, qRgba(0x12, 0x34, 0x56, 0), qRgba(0xFF, 0x80, 0x00, 0x80)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The round trip through PNG gives the image whatever format Qt's reader picks. The next
        // check makes sure that format is not already ARGB32, since otherwise the conversion would
        // not be exercised.
        const QImage loaded = QImage::fromData(QByteArray::fromStdString(SavePng(c.image)), "PNG");
        ASSERT_FALSE(loaded.isNull());
        EXPECT_NE(loaded.format(), QImage::Format_ARGB32);
        const QImage converted = ToTruecolour(loaded);
        EXPECT_EQ(converted.format(), QImage::Format_ARGB32);
        EXPECT_EQ(converted.pixel(0, 0), c.left);
        EXPECT_EQ(converted.pixel(1, 0), c.right);
    }
    // A null image converts to a null image.
    EXPECT_TRUE(ToTruecolour(QImage()).isNull());
}

TEST(ImageTest, AutoSizeTakesTheSizeOfEveryPictureButAnEmptyOne) {
    TImage image;
    image.resize(10, 10);
    image.SetPicture(Solid(30, 20, 0xFF112233));
    // Without AutoSize, setting a picture leaves the widget's size alone.
    EXPECT_EQ(image.size(), QSize(10, 10));

    // Turning AutoSize on resizes the widget at once to the current picture, and each later
    // picture resizes it again.
    image.SetAutoSize(true);
    EXPECT_EQ(image.size(), QSize(30, 20));
    image.SetPicture(Solid(7, 9, 0xFF112233));
    EXPECT_EQ(image.size(), QSize(7, 9));
    image.SetPicture(QImage());
    EXPECT_TRUE(image.Picture().isNull());
    // A null picture is stored, but the widget keeps the last size.
    EXPECT_EQ(image.size(), QSize(7, 9));
}

TEST(ImageTest, PaintsThePictureWithItsAlpha) {
    QImage picture = Solid(4, 2, qRgba(255, 0, 0, 255));
    picture.setPixel(3, 1, qRgba(0, 0, 0, 0));
    TImage image;
    image.resize(6, 3);
    image.SetPicture(picture);
    QImage target(6, 3, QImage::Format_ARGB32);
    target.fill(qRgba(0, 0, 255, 255));
    image.render(&target, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(target.pixel(0, 0), qRgba(255, 0, 0, 255));
    // The transparent pixel lets the blue target show through. The area beyond the 4x2 picture
    // also stays blue, so the picture is drawn at its own size and not stretched.
    EXPECT_EQ(target.pixel(3, 1), qRgba(0, 0, 255, 255));
    EXPECT_EQ(target.pixel(5, 2), qRgba(0, 0, 255, 255));
}

TEST(ImageTest, LeftReleaseOverTheEnabledControlClicks) {
    struct Case {
        Qt::MouseButton button;
        QPoint at;
        bool enabled;
        int clicks;
    };
    const Case cases[] = {
        {Qt::LeftButton, QPoint(5, 5), true, 1},
        {Qt::RightButton, QPoint(5, 5), true, 0},
        {Qt::LeftButton, QPoint(25, 5), true, 0},
        {Qt::LeftButton, QPoint(5, 5), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.button << " at " << c.at.x() << " " << c.enabled);
        TImage image;
        image.resize(20, 20);
        image.setEnabled(c.enabled);
        QSignalSpy clicks(&image, &TImage::clicked);
        // The press is always at (5,5), inside the 20x20 control. Only the release button, the
        // release point and the enabled flag vary, and only a left release inside an enabled
        // control emits clicked.
        QTest::mousePress(&image, c.button, {}, QPoint(5, 5));
        QTest::mouseRelease(&image, c.button, {}, c.at);
        EXPECT_EQ(clicks.count(), c.clicks);
    }
}

}  // namespace
}  // namespace korv::test
