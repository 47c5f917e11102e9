// The default skin's form: the window and the seventeen controls where the
// launcher expects them.
#include <gtest/gtest.h>

#include "SkinFiles.h"

namespace korv::test {
namespace {

// The form must give an 800 by 600 client area with no border, centred on screen, with its
// caption, colour and default font as listed.
TEST(SkinForm, DescribesTheBorderlessWindow) {
    const Skin skin = ReadSkin();
    const FormObject& f = skin.form;
    EXPECT_EQ(f.name, "MainForm");
    EXPECT_EQ(f.className, "TMainForm");
    EXPECT_EQ(f.Int("ClientWidth"), 800);
    EXPECT_EQ(f.Int("ClientHeight"), 600);
    EXPECT_EQ(f.Ident("BorderStyle"), "bsNone");
    EXPECT_EQ(f.Text("Caption"), "Korvessa");
    EXPECT_EQ(f.Ident("Color"), "clBtnFace");
    EXPECT_EQ(f.Text("Font.Name"), "Tahoma");
    // The negative height is what the form stores for its Tahoma font; the labels below use -13.
    EXPECT_EQ(f.Int("Font.Height"), -11);
    EXPECT_EQ(f.Ident("Position"), "poScreenCenter");
}

// Each row gives one child in the order it appears in the form: name, class, left, top, width,
// height, tag, whether it is visible and enabled, and its click handler.
TEST(SkinForm, PlacesEveryControlInOrder) {
    const struct {
        const char* name;
        const char* className;
        int left, top, width, height, tag;
        bool visible, enabled;
        const char* onClick;
    } expected[] = {
        {"background", "TImage", 0, 0, 800, 600, 0, true, true, ""},
        {"file_progress", "TALProgressBar", 767, 31, 427, 23, 1, false, true, ""},
        {"CloseBtn", "TImgBtn", 676, 340, 12, 11, 0, true, true, "CloseBtnClick"},
        {"total_progress", "TALProgressBar", 166, 432, 356, 26, 1, true, true, ""},
        {"MinBtn", "TImgBtn", 652, 358, 12, 11, 0, true, true, "MinBtnClick"},
        {"WebsiteBtn", "TImgBtn", 705, 311, 27, 26, 0, true, true, "WebsiteBtnClick"},
        {"ForumBtn", "TImgBtn", 15, 16, 121, 21, 0, false, false, "ForumBtnClick"},
        {"FbBtn", "TImgBtn", 705, 343, 27, 26, 0, false, false, "FbBtnClick"},
        {"CpBtn", "TImgBtn", 15, 50, 121, 21, 0, false, false, "CpBtnClick"},
        {"downloadStatus", "TLabel", 180, 412, 203, 18, 1, true, true, ""},
        {"StartBtn", "TImgBtn", 525, 423, 198, 40, 0, true, false, "StartBtnClick"},
        {"FullCheckBtn", "TImgBtn", 571, 479, 105, 23, 0, true, false, "FullCheckBtnClick"},
        {"lblStatus", "TLabel", 180, 457, 325, 18, 1, true, true, ""},
        {"engBtn", "TImgBtn", 689, 50, 19, 12, 0, false, false, "engBtnClick"},
        {"secondlangBtn", "TImgBtn", 714, 50, 19, 12, 100, false, false, "secondlangBtnClick"},
        {"speedStatus", "TLabel", 206, 391, 188, 18, 1, true, true, ""},
        {"Panel1", "TPanel", 689, 8, 465, 17, 0, false, true, ""},
    };
    const Skin skin = ReadSkin();
    // The size is asserted first so that indexing children[i] below stays in range; an extra or
    // missing control ends the test here.
    ASSERT_EQ(skin.form.children.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& e = expected[i];
        const FormObject& c = skin.form.children[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.name, e.name);
        EXPECT_EQ(c.className, e.className);
        // The control's place is read through the skin, then compared as one QRect built from the
        // row's left, top, width and height.
        EXPECT_EQ(skin.Rect(c), QRect(e.left, e.top, e.width, e.height));
        EXPECT_EQ(c.Int("Tag"), e.tag);
        EXPECT_EQ(c.Bool("Visible", true), e.visible);
        EXPECT_EQ(c.Bool("Enabled", true), e.enabled);
        // Rows with "" require that Ident gives an empty string for controls that have no OnClick
        // handler.
        EXPECT_EQ(c.Ident("OnClick"), e.onClick);
    }
}

TEST(SkinForm, StylesButtonsLabelsBarsAndPanel) {
    // Label colours as the class library stores them: $00BBGGRR.
    const struct {
        const char* name;
        int r, g, b;
        const char* caption;
    } labels[] = {
        {"downloadStatus", 156, 163, 180, ""},
        {"lblStatus", 137, 145, 165, "Loading..."},
        {"speedStatus", 137, 145, 165, ""},
    };
    const Skin skin = ReadSkin();
    for (const auto& l : labels) {
        SCOPED_TRACE(l.name);
        // Child returns a pointer; the ASSERT keeps the lines below from dereferencing null when a
        // label is missing.
        const FormObject* c = skin.form.Child(l.name);
        ASSERT_NE(c, nullptr);
        // Example: downloadStatus with r 156, g 163, b 180 gives (180 << 16) | (163 << 8) | 156 =
        // 0xB4A39C = 11838364.
        EXPECT_EQ(c->Int("Font.Color"), (l.b << 16) | (l.g << 8) | l.r);
        EXPECT_EQ(c->Text("Caption"), l.caption);
        EXPECT_FALSE(c->Bool("AutoSize", true));
        EXPECT_EQ(c->Text("Font.Name"), "Candara");
        EXPECT_EQ(c->Int("Font.Height"), -13);
        // Find is checked before its value is used; std::get then throws std::bad_variant_access
        // if Font.Style holds something other than a FormSet.
        ASSERT_NE(c->Find("Font.Style"), nullptr);
        EXPECT_EQ(std::get<FormSet>(*c->Find("Font.Style")), FormSet{"fsBold"});
    }
    // Every image button must size itself to its image and every progress bar must run to 100,
    // whatever their position in the list.
    for (const FormObject& c : skin.form.children) {
        SCOPED_TRACE(c.name);
        if (c.className == "TImgBtn") {
            EXPECT_TRUE(c.Bool("AutoSize"));
        }
        if (c.className == "TALProgressBar") {
            EXPECT_EQ(c.Int("Max"), 100);
        }
    }
    // The peak offsets are checked only on total_progress; the hidden file_progress bar is checked
    // only for its Max.
    const FormObject* bar = skin.form.Child("total_progress");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->Int("PeakOffsetX"), -11);
    EXPECT_EQ(bar->Int("PeakOffsetY"), -1);
    const FormObject* panel = skin.form.Child("Panel1");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->Ident("BevelOuter"), "bvNone");
    EXPECT_EQ(panel->Text("Caption"), "Panel1");
    // The background image sizes itself, which the table above expects to come out as the full 800
    // by 600 window.
    const FormObject* background = skin.form.Child("background");
    ASSERT_NE(background, nullptr);
    EXPECT_TRUE(background->Bool("AutoSize"));
}

}  // namespace
}  // namespace korv::test
