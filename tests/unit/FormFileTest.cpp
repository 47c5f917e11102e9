// The form file reader.
#include <gtest/gtest.h>

#include "platform/FormFile.h"
#include "tests/support/NestedForm.h"

namespace korv::test {
namespace {

// Reads one root object with two children. The text covers whole-line and trailing '#' remarks, a
// doubled quote inside quoted text, empty and filled sets, a dotted property name, a negative
// number, identifiers and booleans.
TEST(FormFile, ReadsObjectsPropertiesAndTheirOrder) {
    const FormObject form = ParseForm(R"(# the launcher's form
object MainForm: TMainForm
  ClientWidth = 800
  Caption = 'Korvessa''s launcher'
  BorderIcons = []
  Font.Style = [fsBold, fsItalic]
  object background: TImage   # first control
    Left = 0
    AutoSize = True
  end
  object total_progress: TALProgressBar
    Left = 166
    PeakOffsetX = -11
    Direction = pdLeftToRight
    Background = 'total_progress.background.png'
    Visible = False
  end
end
)");
    EXPECT_EQ(form.name, "MainForm");
    EXPECT_EQ(form.className, "TMainForm");
    EXPECT_EQ(form.Int("ClientWidth"), 800);
    // Two single quotes inside quoted text read back as one apostrophe.
    EXPECT_EQ(form.Text("Caption"), "Korvessa's launcher");
    EXPECT_EQ(std::get<FormSet>(*form.Find("BorderIcons")), FormSet{});
    EXPECT_EQ(std::get<FormSet>(*form.Find("Font.Style")), (FormSet{"fsBold", "fsItalic"}));
    // ASSERT rather than EXPECT, so the children[0] and Child lookups below never run on a list
    // that is too short.
    ASSERT_EQ(form.children.size(), 2u);
    EXPECT_EQ(form.children[0].name, "background");
    EXPECT_TRUE(form.children[0].Bool("AutoSize"));
    const FormObject* bar = form.Child("total_progress");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->Int("PeakOffsetX"), -11);
    EXPECT_EQ(bar->Ident("Direction"), "pdLeftToRight");
    EXPECT_EQ(bar->Text("Background"), "total_progress.background.png");
    // The second argument is a fallback that applies only when the property is absent. Visible is
    // given as False, so the fallback true is ignored here.
    EXPECT_FALSE(bar->Bool("Visible", true));
    EXPECT_TRUE(bar->Bool("Enabled", true));  // absent: the fallback
    EXPECT_EQ(bar->Int("Tag", 7), 7);
    // Direction holds an identifier, so reading it as an integer throws instead of converting.
    EXPECT_THROW(bar->Int("Direction"), EFormError);
}

TEST(FormFile, FaultsNameTheirLine) {
    const struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"object A: T\n  X = 1\n", "line 3"},                          // no end
        {"object A: T\n  X = 'open\nend\n", "line 2"},                 // text not closed
        {"object A: T\n  X = 1\n  X = 2\nend\n", "line 3"},            // given twice
        {"object A: T\n  X = 99999999999999999999\nend\n", "line 2"},  // too large
        {"object A: T\n  X 1\nend\n", "line 2"},                       // no "="
        {"object A: T\nend\nobject B: T\nend\n", "line 3"},            // two roots
        {"thing A: T\nend\n", "line 1"},
        {"", "line 1"},
    };
    for (const auto& c : cases) {
        try {
            ParseForm(c.text);
            // Reached only if ParseForm returned; ADD_FAILURE records the miss and lets the loop
            // go on to the next case.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const EFormError& e) {
            EXPECT_NE(std::string(e.what()).find(c.line), std::string::npos)
                << e.what() << " for " << c.text;
        }
    }
}

TEST(FormFile, NestingStopsAtThirtyTwoLevels) {
    const FormObject form = ParseForm(NestedForm(32));
    size_t depth = 1;
    // Follows the first child downward; depth starts at 1 for the root, so 32 nested objects give
    // 32.
    for (const FormObject* o = &form; !o->children.empty(); o = &o->children.front()) ++depth;
    EXPECT_EQ(depth, 32u);

    // A form from a hostile skin folder: one stack frame per level would
    // overflow the stack long before the text ran out.
    for (const size_t levels : {size_t{33}, size_t{30000}}) {
        try {
            ParseForm(NestedForm(levels));
            ADD_FAILURE() << levels << " levels accepted";
        } catch (const EFormError& e) {
            // The message is identical for 33 and 30000 levels, so the fault is raised at the
            // first object past the limit, not after the whole text has been read.
            EXPECT_STREQ(e.what(), "form, line 33: objects nest deeper than 32 levels");
        }
    }
}

}  // namespace
}  // namespace korv::test
