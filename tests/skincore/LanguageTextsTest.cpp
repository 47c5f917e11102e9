// The launcher's words: the string table's blocks, the font rows, the status
// caption in either language and what a switch of language carries over.
#include <gtest/gtest.h>

#include "platform/Exception.h"
#include "platform/ImagePack.h"
#include "skincore/ButtonCore.h"
#include "skincore/LanguageTexts.h"
#include "skincore/PngPack.h"
#include "tests/skincore/CoreFixtures.h"

namespace korv::test {
namespace {

// Two languages as the shipped table has them (rows 0 to 4).
ResourceArchive TwoLanguages() {
    ResourceArchiveWriter writer;
    const std::u16string first[] = {u"Candara|Candara", u"Checking files", u"Checking ",
                                    u"Could not update files", u"Downloading "};
    const std::u16string second[] = {u"Font|Face", u"\u0641\u062d\u0635",
                                     u"\u062c\u0627\u0631\u064a %s", u"\u0644\u0645",
                                     u"\u062a\u062d\u0645\u064a\u0644 %s"};
    for (unsigned k = 0; k < 5; ++k) {
        writer.SetString(k, first[k]);
        writer.SetString(100 + k, second[k]);
    }
    return ResourceArchive::FromBytes(writer.Serialize(0));
}

TEST(LanguageTexts, BlocksAndFontRows) {
    const ResourceArchive archive = TwoLanguages();
    const TStringList first = LoadLanguage(archive, 0);
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(first[4], u"Downloading ");
    EXPECT_EQ(LoadLanguage(archive, 100).size(), 5u);
    EXPECT_TRUE(LoadLanguage(archive, 200).empty());
    EXPECT_EQ(FontRows(archive), (std::vector<UnicodeString>{u"Candara|Candara", u"Font|Face"}));

    struct Case {
        UnicodeString row, resource, face;
    };
    const Case cases[] = {
        {u"Candara|Candara", u"Candara", u"Candara"},
        {u"res|Face|more", u"res", u"Face|more"},
        {u"Candara", u"", u"Candara"},  // no bar: no resource, the whole row is the face
        {u"|", u"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FontResourceName(c.row), c.resource);
        EXPECT_EQ(FaceName(c.row), c.face);
    }
}

TEST(LanguageTexts, TheStatusCaptionAcrossASwitchKeepsItsVariablePart) {
    const ResourceArchive archive = TwoLanguages();
    const TStringList first = LoadLanguage(archive, 0);
    const TStringList second = LoadLanguage(archive, 100);
    const UnicodeString path = u"data\\ui\\main.pak";
    // From the first language to the second and back, through the caption.
    const UnicodeString english = *StatusCaption(first, -4, path);
    EXPECT_EQ(english, u"Downloading data\\ui\\main.pak");
    const auto toSecond = SwitchSuffix(100, 0, -4, english, first);
    ASSERT_TRUE(toSecond);
    EXPECT_EQ(*toSecond, path);
    const UnicodeString arabic = *StatusCaption(second, -4, *toSecond);
    EXPECT_EQ(arabic, u"\u062a\u062d\u0645\u064a\u0644 data\\ui\\main.pak");
    const auto back = SwitchSuffix(0, 100, -4, arabic, second);
    ASSERT_TRUE(back);
    EXPECT_EQ(*StatusCaption(first, -4, *back), english);

    // The language in effect: nothing to do.
    EXPECT_FALSE(SwitchSuffix(100, 100, -4, arabic, second));
    // A positive or zero index carries nothing; zero leaves the caption.
    EXPECT_EQ(*SwitchSuffix(100, 0, 3, u"Could not update files", first), u"");
    EXPECT_EQ(*StatusCaption(second, 3, u"ignored"), u"\u0644\u0645");
    EXPECT_FALSE(StatusCaption(second, 0, u""));
    // A row the block does not have.
    EXPECT_THROW(StatusCaption(first, 7, u""), EStringListError);
    EXPECT_THROW(StatusCaption(first, -9, u""), EStringListError);
}

TEST(LanguageTexts, VariablePart) {
    struct Case {
        UnicodeString caption, text, part;
    };
    const Case cases[] = {
        {u"Downloading a.txt", u"Downloading ", u"a.txt"},
        {u"Downloading ", u"Downloading ", u""},
        {u"x a.txt y", u"x %s y", u"a.txt"},
        {u"x %s y", u"x %s y", u"%s"},
        {u"Something else", u"Downloading ", u""},  // not this text's caption
        {u"x a.txt", u"x %s y", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(VariablePart(c.caption, c.text), c.part);
}

TEST(LanguageTexts, TheJobButtonsTakeTheLanguagesPicturesFromThePack) {
    FakePngDecoder decoder;
    std::vector<PackImage> images;
    for (int base : {0, 100}) {
        for (int k = 50; k <= 55; ++k) {
            images.push_back({base + k, 0, FakePng(10, 4, 0xFF000000u + base + k)});
        }
    }
    ResourceArchiveWriter writer;
    writer.Set(RT_RCDATA, kImagePackResource, WriteImagePack(images));
    const ResourceArchive archive = ResourceArchive::FromBytes(writer.Serialize(0));
    TPngPack pack;
    pack.Load(kImagePackResource, archive);

    ButtonCore fullCheck;
    ButtonCore start;
    start.SetEnabled(false);
    ApplyLanguagePictures(pack, 100, fullCheck, start);
    const auto colour = [](const Picture& p) { return p.Empty() ? 0u : p.At(0, 0) & 0xFFFF; };
    EXPECT_EQ(colour(fullCheck.DisPict), 150u);
    EXPECT_EQ(colour(fullCheck.UpPict), 151u);
    EXPECT_EQ(colour(fullCheck.DownPict), 151u);
    EXPECT_EQ(colour(fullCheck.OverPict), 152u);
    EXPECT_EQ(colour(fullCheck.Shown()), 151u);  // enabled: the up picture
    EXPECT_EQ(colour(start.DisPict), 153u);
    EXPECT_EQ(colour(start.UpPict), 154u);
    EXPECT_EQ(colour(start.OverPict), 155u);
    EXPECT_EQ(colour(start.Shown()), 153u);  // disabled: the disabled picture

    // A missing picture: those before it stay.
    ButtonCore a;
    ButtonCore b;
    EXPECT_THROW(ApplyLanguagePictures(pack, 200, a, b), Exception);
    EXPECT_TRUE(a.DisPict.Empty());
    EXPECT_THROW(ApplyLanguagePictures(pack, 3, a, b), Exception);  // 53..55 exist, 56 not
    EXPECT_EQ(colour(a.DisPict), 53u);
    EXPECT_EQ(colour(a.UpPict), 54u);
    EXPECT_EQ(colour(a.OverPict), 55u);
    EXPECT_TRUE(b.DisPict.Empty());
}

}  // namespace
}  // namespace korv::test
