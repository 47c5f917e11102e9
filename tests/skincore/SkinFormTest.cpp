// The form read into plain controls, its pictures through the registered
// decoder, and the image pack's lookups.
#include <gtest/gtest.h>

#include "platform/Exception.h"
#include "platform/ImagePack.h"
#include "skincore/PngPack.h"
#include "skincore/SkinForm.h"
#include "tests/skincore/CoreFixtures.h"

namespace korv::test {
namespace {

// A main form with four children, one of each kind the reader is checked on; the progress bar
// names only its Background and Peak pictures, and the button leaves out Top and Width and sets
// FramesCount to 0.
constexpr char kForm[] = R"(object MainForm: TMainForm
  Caption = 'Korvessa'
  ClientWidth = 640
  ClientHeight = 480
  object background: TImage
    Width = 640
    Height = 480
    AutoSize = True
    Picture = 'bg.png'
  end
  object total_progress: TALProgressBar
    Tag = 1
    Left = 166
    Top = 432
    Width = 356
    Height = 26
    Background = 'bar.bg.png'
    Peak = 'bar.peak.png'
    Max = 1000
    Position = 5
    PeakOffsetX = -11
    PeakOffsetY = -1
    DecorationOffsetX = 2
    Direction = pdTopToBottom
  end
  object lblStatus: TLabel
    Tag = 1
    Left = 180
    Top = 457
    Caption = 'Loading...'
    Font.Color = 10850697
    Font.Height = -13
    Font.Name = 'Candara'
    Font.Style = [fsBold]
  end
  object StartBtn: TImgBtn
    Left = 525
    Visible = False
    Enabled = False
    AutoSize = True
    UpPict = 'start.up.png'
    FramesCount = 0
    Interval = 80
    OnClick = StartBtnClick
  end
end
)";

// Stands in for picture files: any name but "missing.png" gives a 2-pixel-high solid whose width
// and low colour byte are the name's length, so "bg.png" comes back 6 wide.
SkinPictureSource Pictures() {
    return [](const std::string& file) -> std::optional<Picture> {
        if (file == "missing.png") return std::nullopt;
        return Solid(static_cast<int>(file.size()), 2,
                     0xFF000000u + static_cast<uint32_t>(file.size()));
    };
}

// Reads the whole form and checks each kind of control as plain fields.
TEST(SkinForm, TheFormsControlsWithTheirFiguresAndPictures) {
    const SkinForm form = ReadSkinForm(ParseForm(kForm), Pictures());
    EXPECT_EQ(form.caption, u"Korvessa");
    EXPECT_EQ(form.clientWidth, 640);
    EXPECT_EQ(form.clientHeight, 480);
    // The four children come in the order the form lists them, the background first.
    ASSERT_EQ(form.controls.size(), 4u);
    EXPECT_EQ(form.controls[0].name, "background");
    EXPECT_TRUE(form.controls[0].autoSize);
    ASSERT_NE(form.controls[0].FindPicture("Picture"), nullptr);
    EXPECT_EQ(form.controls[0].FindPicture("Picture")->width, 6);

    const SkinControl& bar = *form.Find("total_progress");
    EXPECT_EQ(bar.className, "TALProgressBar");
    // Bounds add the size to the position: 166 + 356 = 522 across and 432 + 26 = 458 down.
    EXPECT_EQ(bar.Bounds(), (Rect{166, 432, 522, 458}));
    EXPECT_EQ(bar.tag, 1);
    EXPECT_TRUE(bar.visible);
    // Min is absent from the form, so it keeps 0.
    EXPECT_EQ(bar.min, 0);
    EXPECT_EQ(bar.max, 1000);
    EXPECT_EQ(bar.position, 5);
    EXPECT_EQ(bar.peakOffsetX, -11);
    EXPECT_EQ(bar.peakOffsetY, -1);
    EXPECT_EQ(bar.decorationOffsetX, 2);
    EXPECT_EQ(bar.decorationOffsetY, 0);
    EXPECT_EQ(bar.direction, pdTopToBottom);
    // Background and Peak only: Bar and Decoration are not named, so they have no entry and no
    // empty picture.
    EXPECT_EQ(bar.pictures.size(), 2u);  // only those the form names
    EXPECT_EQ(bar.FindPicture("Bar"), nullptr);

    const SkinControl& label = *form.Find("lblStatus");
    EXPECT_EQ(label.caption, u"Loading...");
    EXPECT_EQ(label.font.name, "Candara");
    EXPECT_EQ(label.font.height, -13);
    EXPECT_TRUE(label.font.bold);
    EXPECT_FALSE(label.font.italic);
    // The form stores 10850697, which is $00A59189 with red in the low byte; the control holds it
    // turned round as 0x8991A5.
    EXPECT_EQ(label.fontColour, 0x8991A5u);  // RGB(137, 145, 165), stored $00A59189

    const SkinControl& start = *form.Find("StartBtn");
    EXPECT_FALSE(start.visible);
    EXPECT_FALSE(start.enabled);
    // A FramesCount of 0 reads back as 1.
    EXPECT_EQ(start.framesCount, 1u);  // 0 stands for 1
    EXPECT_EQ(start.interval, 80u);
    EXPECT_EQ(start.onClick, "StartBtnClick");
    EXPECT_EQ(form.Find("nothing"), nullptr);
}

// Each case must raise EFormError whose text holds the named phrase; reading without an error
// counts as a failure.
TEST(SkinForm, UnknownClassesAndMissingPicturesAreRefused) {
    struct Case {
        const char* text;
        const char* says;
    };
    const Case cases[] = {
        {"object F: TMainForm\n object x: TButton\n end\nend\n", "x is a TButton"},
        {"object F: TMainForm\n object b: TImgBtn\n  UpPict = 'missing.png'\n end\nend\n",
         "b.UpPict: cannot load missing.png"},
    };
    for (const Case& c : cases) {
        try {
            ReadSkinForm(ParseForm(c.text), Pictures());
            ADD_FAILURE() << "no error for " << c.says;
        } catch (const EFormError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

// The form and its pictures both come from the archive, and the pictures go through the decoder,
// which stays alive for the whole test.
TEST(SkinForm, LoadedFromTheResourcesThroughTheDecoder) {
    FakePngDecoder decoder;
    ResourceArchiveWriter writer;
    writer.Set(RT_RCDATA, kFormResource,
               "object F: TMainForm\n object b: TImgBtn\n  UpPict = 'up.png'\n end\nend\n");
    // The form names 'up.png' but the resource is stored as "UP.PNG", so the lookup has to ignore
    // case.
    writer.Set(RT_RCDATA, u"UP.PNG", FakePng(12, 11, 0xFF112233));  // names ignore case
    const ResourceArchive archive = ResourceArchive::FromBytes(writer.Serialize(0));
    const SkinForm form = LoadSkinForm(archive);
    ASSERT_EQ(form.controls.size(), 1u);
    EXPECT_EQ(*form.controls[0].FindPicture("UpPict"), Solid(12, 11, 0xFF112233));
    // An archive without the form resource is refused with EFormError.
    EXPECT_THROW(LoadSkinForm(ResourceArchive::FromBytes(ResourceArchiveWriter().Serialize(0))),
                 EFormError);
}

// Pack entries: number -1 is accepted, number 7 appears twice, and number 9 holds bytes that are
// not a picture.
TEST(PngPack, ImagesByNumberTheLaterEntryWinning) {
    FakePngDecoder decoder;
    ResourceArchiveWriter writer;
    writer.Set(RT_RCDATA, kImagePackResource,
               WriteImagePack({{-1, 0, FakePng(8, 6, 0xFF0000FF)},
                               {7, 0, FakePng(2, 2, 0xFF000001)},
                               {7, 0, FakePng(3, 3, 0xFF000002)},
                               {9, 0, "not a picture"}}));
    const ResourceArchive archive = ResourceArchive::FromBytes(writer.Serialize(0));
    TPngPack pack;
    Picture png = Solid(1, 1, 0xFFABCDEF);
    // Before Load the pack holds nothing, so even -1 throws.
    EXPECT_THROW(pack.GetImage(-1, png), Exception);  // empty until loaded
    // With no resource number, Load leaves the pack empty.
    pack.Load(std::nullopt, archive);                 // no number: nothing
    EXPECT_THROW(pack.GetImage(-1, png), Exception);
    pack.Load(kImagePackResource, archive);
    pack.GetImage(-1, png);
    EXPECT_EQ(png, Solid(8, 6, 0xFF0000FF));
    pack.GetImage(7, png);
    // The second entry for 7 (3 x 3) replaces the first (2 x 2).
    EXPECT_EQ(png, Solid(3, 3, 0xFF000002));
    try {
        pack.GetImage(8, png);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "No such image!");
    }
    // An entry that is present but does not decode also throws, and the output picture keeps its
    // last value.
    EXPECT_THROW(pack.GetImage(9, png), Exception);  // does not decode
    EXPECT_EQ(png, Solid(3, 3, 0xFF000002));         // left as it was
}

TEST(PngPack, WithoutADecoderNothingDecodes) {
    // The decoder is global, so it is saved here and put back at the end; the EXPECT does not stop
    // the test, so the restore always runs and later tests keep their decoder.
    const PngDecodeFn previous = CurrentPngDecoder();
    SetPngDecoder(nullptr);
    const std::string png = FakePng(2, 2, 0xFF000000);
    EXPECT_FALSE(DecodePng(png.data(), png.size()));
    SetPngDecoder(previous);
}

}  // namespace
}  // namespace korv::test
