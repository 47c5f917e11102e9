// The skin's image pack read from a resource archive: lookups, decoding into
// straight ARGB, reloading, and the process ending on a missing or damaged pack.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "platform/ImagePack.h"
#include "platform/ResourceArchive.h"
#include "platform/gui/QtPicture.h"
#include "skincore/PngPack.h"
#include "tests/gui/Pictures.h"

namespace korv::test {
namespace {

constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kGreen = 0xFF00FF00;
constexpr QRgb kBlue = 0xFF0000FF;

// An executable image holding the given RT_RCDATA blocks.
ResourceArchive ArchiveWith(const std::vector<std::pair<uint16_t, std::string>>& blocks) {
    ResourceArchiveWriter writer;
    for (const auto& [id, bytes] : blocks) writer.Set(RT_RCDATA, id, bytes);
    // The serialized resources come after a few leading bytes, as in an executable image, so the
    // archive is read from bytes that do not begin with its own data.
    return ResourceArchive::FromBytes("program" + writer.Serialize(7));
}

// A 3x2 image of one colour, so any pixel identifies it; ColourOf reads pixel (0, 0).
PackImage SolidImage(int32_t id, QRgb colour) {
    return PackImage{id, 0, SavePng(Solid(3, 2, colour))};
}

// Fails the test unless the result is straight ARGB32. A null image yields 0, which matches none
// of the opaque colours above. An exception from GetImage is not caught here.
QRgb ColourOf(const TPngPack& pack, int32_t id) {
    QImage image;
    gui::GetImage(pack, id, image);
    EXPECT_EQ(image.format(), QImage::Format_ARGB32);
    return image.isNull() ? 0 : image.pixel(0, 0);
}

TEST(PngPackTest, OneImageComesOutAsStraightArgb) {
    // A palette PNG with a transparent entry: its colour must survive.
    QImage palette(2, 1, QImage::Format_Indexed8);
    // Entry 0 is fully transparent yet carries the colour 10,20,30. Premultiplied ARGB would turn
    // that pixel into 0,0,0,0, so checking pixel (0, 0) proves the conversion keeps alpha
    // separate.
    palette.setColorTable({qRgba(10, 20, 30, 0), qRgba(200, 100, 50, 255)});
    palette.setPixel(0, 0, 0);
    palette.setPixel(1, 0, 1);
    const ResourceArchive archive =
        ArchiveWith({{kImagePackResource, WriteImagePack({{42, 7, SavePng(palette)}})}});

    TPngPack pack(std::nullopt);
    pack.Load(kImagePackResource, archive);
    QImage image;
    gui::GetImage(pack, 42, image);
    EXPECT_EQ(image.format(), QImage::Format_ARGB32);
    EXPECT_EQ(image.size(), QSize(2, 1));
    EXPECT_EQ(image.pixel(0, 0), qRgba(10, 20, 30, 0));
    EXPECT_EQ(image.pixel(1, 0), qRgba(200, 100, 50, 255));
}

// Entries are read in order, and a repeated id replaces the earlier one: id 7 ends as blue, while
// id 8 between the two stays green.
TEST(PngPackTest, OfTwoImagesWithOneIdTheLaterWins) {
    const ResourceArchive archive = ArchiveWith(
        {{kImagePackResource,
          WriteImagePack({SolidImage(7, kRed), SolidImage(8, kGreen), SolidImage(7, kBlue)})}});
    TPngPack pack(std::nullopt);
    pack.Load(kImagePackResource, archive);
    EXPECT_EQ(ColourOf(pack, 7), kBlue);
    EXPECT_EQ(ColourOf(pack, 8), kGreen);
}

TEST(PngPackTest, LoadReplacesThePackAndNoNumberKeepsIt) {
    const ResourceArchive archive =
        ArchiveWith({{1, WriteImagePack({SolidImage(1, kRed), SolidImage(2, kGreen)})},
                     {2, WriteImagePack({SolidImage(3, kBlue)})}});
    TPngPack pack(std::nullopt);
    pack.Load(1, archive);
    EXPECT_EQ(ColourOf(pack, 2), kGreen);

    // No resource number leaves the loaded table as it was instead of clearing it.
    pack.Load(std::nullopt, archive);
    EXPECT_EQ(ColourOf(pack, 2), kGreen);

    pack.Load(2, archive);
    EXPECT_EQ(ColourOf(pack, 3), kBlue);
    QImage image;
    // Id 2 existed only in pack 1, so its absence after loading pack 2 shows that Load replaces
    // the whole table rather than merging into it.
    EXPECT_THROW(gui::GetImage(pack, 2, image), Exception);

    pack.Load(1, archive);
    EXPECT_EQ(ColourOf(pack, 1), kRed);
}

TEST(PngPackTest, UnknownIdRaisesAndLeavesTheImage) {
    const ResourceArchive archive =
        ArchiveWith({{kImagePackResource, WriteImagePack({SolidImage(1, kRed)})}});
    TPngPack empty(std::nullopt);
    TPngPack pack(std::nullopt);
    pack.Load(kImagePackResource, archive);
    // A pack that was never loaded and a loaded one report an unknown id the same way. In both
    // cases the caller's image keeps its green pixel, so GetImage writes only on success.
    for (const TPngPack* p : {&empty, &pack}) {
        QImage image = Solid(1, 1, kGreen);
        try {
            gui::GetImage(*p, 2, image);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "No such image!");
        }
        EXPECT_EQ(image.pixel(0, 0), kGreen);
    }
}

TEST(PngPackTest, UndecodablePictureRaises) {
    const ResourceArchive archive =
        ArchiveWith({{kImagePackResource, WriteImagePack({{5, 0, "not a PNG at all"}})}});
    TPngPack pack(std::nullopt);
    // Load accepts these bytes because the pack around them is intact; the bad picture is found
    // only when GetImage decodes it.
    pack.Load(kImagePackResource, archive);
    QImage image = Solid(1, 1, kGreen);
    EXPECT_THROW(gui::GetImage(pack, 5, image), Exception);
    EXPECT_EQ(image.pixel(0, 0), kGreen);
}

TEST(PngPackDeathTest, MissingOrDamagedPackEndsTheProcess) {
    std::string wrongTrailer = WriteImagePack({SolidImage(1, kRed)});
    // Flipping the lowest bit of the last byte breaks the pack's trailer while leaving its length
    // unchanged.
    wrongTrailer.back() ^= 0x01;
    struct Case {
        const char* name;
        std::vector<std::pair<uint16_t, std::string>> blocks;
    };
    const Case cases[] = {
        {"no resource", {}},
        {"another resource only", {{2, WriteImagePack({SolidImage(1, kRed)})}}},
        {"wrong trailer", {{kImagePackResource, wrongTrailer}}},
        {"10 bytes", {{kImagePackResource, std::string(10, 'x')}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ResourceArchive archive = ArchiveWith(c.blocks);
        // Constructed with no number, the pack loads nothing, so only the Load inside EXPECT_EXIT
        // can end the child. Both exit code 1 and the handler's line on stderr are required.
        TPngPack pack(std::nullopt);
        // std::exit, not _exit: the exit handlers run.
        EXPECT_EXIT(
            {
                std::atexit([] { std::fputs("exit handlers ran\n", stderr); });
                pack.Load(kImagePackResource, archive);
            },
            testing::ExitedWithCode(1), "exit handlers ran");
    }
    // The test binary carries no resources at all.
    EXPECT_EXIT(TPngPack pack(kImagePackResource), testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace korv::test
