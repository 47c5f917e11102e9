// The default skin's pictures: the backdrop under the controls, each picture at
// its control's size and in the format the launcher reads, the pack's buttons
// in both languages, and no stray file.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <algorithm>
#include <cstdlib>
#include <set>

#include "SkinFiles.h"

namespace korv::test {
namespace {

// These are PNG colour-type codes from the IHDR header: 2 is RGB without alpha and 6 is RGBA.
// ExpectPng compares them with what ReadPngLayout returns.
constexpr int kRgb = 2, kRgba = 6;

// Button properties that may name a picture file; a property whose text is empty names nothing.
const char* const kButtonPictures[] = {"Picture", "UpPict", "OverPict", "DownPict", "DisPict"};
// A progress bar's pictures. Every one must be named, because the test asserts that each loads as
// a non-null image.
const char* const kBarPictures[] = {"Background", "Bar", "Decoration", "Peak"};

// An unreadable or non-PNG file gives bit depth 0 and colour type -1, so both expectations fail
// for it.
void ExpectPng(const std::string& path, int colourType) {
    const PngLayout png = ReadPngLayout(path);
    EXPECT_EQ(png.bitDepth, 8) << path;
    EXPECT_EQ(png.colourType, colourType) << path;
}

TEST(SkinBackdrop, IsAnIrregularSilhouetteWithSoftEdges) {
    const Skin skin = ReadSkin();
    // Pack id -1 is the backdrop. Converting to ARGB32 lets qAlpha read an alpha value whatever
    // format the file decoded to.
    const QImage bg = skin.PackPicture(-1).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(bg.isNull());
    ExpectPng(skin.PackPath(-1), kRgba);
    // Asserted before the loops, because the corner points below assume exactly 800 by 600.
    ASSERT_EQ(bg.size(), QSize(800, 600));

    // A null QRect grown by |= with each 1 x 1 rectangle ends as the bounding box of all fully
    // opaque pixels.
    QRect opaque;
    int soft = 0;
    for (int y = 0; y < bg.height(); ++y) {
        for (int x = 0; x < bg.width(); ++x) {
            const int a = qAlpha(bg.pixel(x, y));
            if (a == 255) opaque |= QRect(x, y, 1, 1);
            if (a > 0 && a < 255) ++soft;
        }
    }
    for (const QPoint corner : {QPoint(0, 0), QPoint(799, 0), QPoint(0, 599), QPoint(799, 599)})
        EXPECT_EQ(qAlpha(bg.pixel(corner)), 0) << corner.x() << "," << corner.y();
    // A drop shadow and smoothed edges leave many partly transparent pixels.
    EXPECT_GT(soft, 2000);
    // Not a plain rectangle: there are see-through pixels inside the opaque box.
    int holes = 0;
    // If no pixel were opaque, the rectangle stays null with bottom above top, so these loops do
    // not run, holes stays 0 and the check fails.
    for (int y = opaque.top(); y <= opaque.bottom(); ++y)
        for (int x = opaque.left(); x <= opaque.right(); ++x) holes += qAlpha(bg.pixel(x, y)) < 255;
    EXPECT_GT(holes, 1000);
}

// The window over the backdrop is opaque and hard-edged: every control it can
// show must sit on fully opaque pixels. Controls wholly outside the client area
// (kept hidden) are the only ones exempt.
TEST(SkinBackdrop, ControlsSitOnOpaquePixels) {
    const Skin skin = ReadSkin();
    const QImage bg = skin.PackPicture(-1).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(bg.isNull());
    int checked = 0;
    for (const FormObject& c : skin.form.children) {
        // TImage controls are skipped; every other control is either checked pixel by pixel or
        // must be hidden.
        if (c.className == "TImage") continue;
        const QRect r = skin.Rect(c);
        // A control that is only partly outside also fails contains, so it too must be hidden.
        // Visible counts as true when the form omits it.
        if (!bg.rect().contains(r)) {
            EXPECT_FALSE(c.Bool("Visible", true)) << c.name << " is shown outside the window";
            continue;
        }
        ++checked;
        int seeThrough = 0;
        // QRect's right and bottom are inclusive: Left 10 with Width 4 covers x from 10 to 13.
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) seeThrough += qAlpha(bg.pixel(x, y)) != 255;
        EXPECT_EQ(seeThrough, 0) << c.name << " covers pixels that are not opaque";
    }
    // A floor on the count, so that a form which parsed to few or no controls cannot pass by
    // checking nothing.
    EXPECT_GE(checked, 14);
}

TEST(SkinPictures, ButtonsMatchTheirControls) {
    // For each button, the exact set of picture properties it names; StartBtn and FullCheckBtn
    // name none.
    const struct {
        const char* name;
        std::set<std::string> pictures;
    } expected[] = {
        {"CloseBtn", {"Picture", "OverPict", "DownPict", "UpPict"}},
        {"MinBtn", {"Picture", "OverPict", "DownPict", "UpPict"}},
        {"WebsiteBtn", {"Picture", "OverPict", "DownPict", "UpPict"}},
        {"ForumBtn", {"OverPict", "DownPict", "UpPict"}},
        {"FbBtn", {"OverPict", "DownPict", "UpPict"}},
        {"CpBtn", {"OverPict", "DownPict", "UpPict"}},
        {"StartBtn", {}},
        {"FullCheckBtn", {}},
        {"engBtn", {"Picture", "OverPict", "DownPict", "UpPict", "DisPict"}},
        {"secondlangBtn", {"Picture", "OverPict", "DownPict", "UpPict", "DisPict"}},
    };
    const Skin skin = ReadSkin();
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const FormObject* c = skin.form.Child(e.name);
        ASSERT_NE(c, nullptr);
        const QSize size = skin.Rect(*c).size();
        // FramesCount defaults to 1. A picture may be one frame tall or a strip of all frames:
        // Height 30 with FramesCount 3 allows 30 or 90.
        const int frames = int(c->Int("FramesCount", 1));
        std::set<std::string> named;
        for (const char* property : kButtonPictures) {
            const std::string file = c->Text(property);
            if (file.empty()) continue;
            named.insert(property);
            SCOPED_TRACE(file);
            const QImage picture = skin.Picture(file);
            ASSERT_FALSE(picture.isNull());
            ExpectPng(skin.dir + "pictures/" + file, kRgba);
            EXPECT_EQ(picture.width(), size.width());
            EXPECT_TRUE(picture.height() == size.height() ||
                        picture.height() == size.height() * frames)
                << picture.height();
        }
        // Compares property names rather than files, so a missing or extra picture property fails
        // here.
        EXPECT_EQ(named, e.pictures);
    }
}

TEST(SkinPictures, ProgressBarsHaveOpaqueGroovesAndTranslucentOverlays) {
    const Skin skin = ReadSkin();
    for (const FormObject& c : skin.form.children) {
        if (c.className != "TALProgressBar") continue;
        SCOPED_TRACE(c.name);
        const QSize size = skin.Rect(c).size();
        for (const char* property : kBarPictures) {
            const std::string file = c.Text(property);
            SCOPED_TRACE(property);
            const QImage picture = skin.Picture(file);
            ASSERT_FALSE(picture.isNull());
            // Decoration and Peak must carry alpha, while Background and Bar must be plain RGB.
            const bool overlay =
                std::string(property) == "Decoration" || std::string(property) == "Peak";
            ExpectPng(skin.dir + "pictures/" + file, overlay ? kRgba : kRgb);
            // Peak alone is exempt from matching the control's size; its own size is checked after
            // the loop.
            if (std::string(property) != "Peak") {
                EXPECT_EQ(picture.size(), size);
            }
        }
        // The filled groove differs from the empty one.
        EXPECT_NE(skin.Picture(c.Text("Background")), skin.Picture(c.Text("Bar")));
    }
    EXPECT_EQ(skin.Picture(skin.form.Child("total_progress")->Text("Peak")).size(), QSize(49, 24));
}

TEST(SkinPack, HoldsTheBackdropAndBothLanguagesCommandButtons) {
    const Skin skin = ReadSkin();
    std::set<int> ids;
    for (const packsmith::ImageSource& s : skin.pack) ids.insert(s.id);
    // Three groups: the backdrop at -1, one language at 50 to 55, and the other language 100
    // higher, at 150 to 155.
    EXPECT_EQ(ids, (std::set<int>{-1, 50, 51, 52, 53, 54, 55, 150, 151, 152, 153, 154, 155}));
    const QSize fullCheck = skin.Rect(*skin.form.Child("FullCheckBtn")).size();
    const QSize start = skin.Rect(*skin.form.Child("StartBtn")).size();
    for (const int language : {0, 100}) {
        for (int id = 50; id <= 55; ++id) {
            SCOPED_TRACE(id + language);
            const QImage picture = skin.PackPicture(id + language);
            ASSERT_FALSE(picture.isNull());
            ExpectPng(skin.PackPath(id + language), kRgba);
            // Ids 50 to 52 take FullCheckBtn's size and ids 53 to 55 take StartBtn's. For example,
            // 151 is language 100 with base 51, so it takes FullCheckBtn's size.
            EXPECT_EQ(picture.size(), id < 53 ? fullCheck : start);
        }
    }
    // Disabled, up and over look different, and each language has its own words.
    for (const int id : {50, 53}) {
        EXPECT_NE(skin.PackPicture(id), skin.PackPicture(id + 1));
        EXPECT_NE(skin.PackPicture(id + 1), skin.PackPicture(id + 2));
        // k covers the three pictures of a group, comparing for example 50 with 150 and 55 with
        // 155.
        for (int k = 0; k < 3; ++k)
            EXPECT_NE(skin.PackPicture(id + k), skin.PackPicture(id + k + 100));
    }
}

TEST(SkinFiles, EveryPictureIsNamedAndTheIconIsSquare) {
    const Skin skin = ReadSkin();
    std::set<std::string> named;
    // Pack paths are already joined to the skin folder, so they compare directly with the folder
    // listings below.
    for (const packsmith::ImageSource& s : skin.pack) named.insert(s.path);
    for (const FormObject& c : skin.form.children) {
        for (const auto& [property, value] : c.properties) {
            if (const auto* file = std::get_if<std::string>(&value);
                file && file->ends_with(".png"))
                named.insert(skin.dir + "pictures/" + *file);
        }
    }
    for (const char* folder : {"pack", "pictures"}) {
        const QDir dir(QString::fromStdString(skin.dir + folder));
        for (const QString& f : dir.entryList(QDir::Files)) {
            const std::string path = skin.dir + folder + "/" + f.toStdString();
            EXPECT_TRUE(named.count(path)) << path << " is named nowhere";
            // Erasing each file found leaves in named only the files that no folder holds.
            named.erase(path);
        }
    }
    // The message is built only when the check fails, so begin() is dereferenced only when the set
    // is non-empty.
    EXPECT_TRUE(named.empty()) << *named.begin() << " is missing";

    const QImage icon(QString::fromStdString(skin.dir + "icon.png"));
    EXPECT_EQ(icon.size(), QSize(256, 256));
    ExpectPng(skin.dir + "icon.png", kRgba);
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
    // Pixel (128, 128) is the centre of the 256 by 256 icon.
    EXPECT_EQ(qAlpha(icon.pixel(128, 128)), 255);
}

}  // namespace
}  // namespace korv::test
