// The controls of a form made as the skin's widgets.
#include <gtest/gtest.h>

#include <QLabel>
#include <map>
#include <memory>

#include "components/ALProgressBar.h"
#include "components/FormControls.h"
#include "components/ImgBtn.h"
#include "platform/Dialogs.h"
#include "tests/gui/Pictures.h"

namespace korv::test {
namespace {

// Builds forms into a real parent window. Each test gets a recording message sink, and the
// destructor restores the previous sink, so message boxes are captured instead of shown.
class FormControlsTest : public testing::Test {
  protected:
    FormControlsTest() { previousSink_ = SetMessageSink(messages); }
    ~FormControlsTest() override { SetMessageSink(previousSink_); }

    // Parses the form text and looks picture file names up in the pictures map. A name that isn't
    // there yields a null QImage, which the refusal test expects to surface as an EFormError
    // naming the property.
    FormControls Build(const char* text) {
        return BuildFormControls(ParseForm(text), &window, [this](const std::string& file) {
            const auto it = pictures.find(file);
            return it == pictures.end() ? QImage() : it->second;
        });
    }

    QWidget window;
    std::map<std::string, QImage> pictures;
    std::shared_ptr<RecordingMessageSink> messages = std::make_shared<RecordingMessageSink>();

  private:
    std::shared_ptr<MessageSink> previousSink_;
};

TEST_F(FormControlsTest, MakesEachControlWithItsFiguresStateAndPictures) {
    // The over picture is a strip of three 20x10 frames, 20x30 in all. That is the button's size
    // times FramesCount, so it splits without a message.
    const std::vector<QImage> glow = AnimationFrames(20, 10, 3, 5);
    pictures = {
        {"back.png", Solid(60, 40, 0xff102030)},
        {"up.png", Solid(20, 10, 0xff00ff00)},
        {"over.png", StripOf(glow)},
        {"dis.png", Solid(20, 10, 0xff808080)},
        {"groove.png", Solid(50, 8, 0xff000000)},
        {"fill.png", Solid(50, 8, 0xffff0000)},
    };
    const FormControls controls = Build(R"(object F: TMainForm
  object background: TImage
    Left = 0
    Top = 0
    Width = 10
    Height = 10
    AutoSize = True
    Picture = 'back.png'
  end
  object Btn: TImgBtn
    Tag = 100
    Left = 5
    Top = 6
    Width = 20
    Height = 10
    Enabled = False
    UpPict = 'up.png'
    OverPict = 'over.png'
    DisPict = 'dis.png'
    FramesCount = 3
    Interval = 50
  end
  object Bar: TALProgressBar
    Tag = 1
    Left = 2
    Top = 30
    Width = 50
    Height = 8
    Background = 'groove.png'
    Bar = 'fill.png'
    Max = 200
    Position = 50
    PeakOffsetX = -11
    PeakOffsetY = -1
  end
  object Status: TLabel
    Left = 3
    Top = 20
    Width = 40
    Height = 12
    Visible = False
    Caption = 'Loading...'
    Font.Color = 11838364
    Font.Height = -13
    Font.Name = 'Candara'
    Font.Style = [fsBold]
  end
end
)");
    // Widgets keep the form's order, with the first object first.
    ASSERT_EQ(controls.widgets.size(), 4u);
    EXPECT_EQ(controls.widgets[0]->objectName(), "background");
    EXPECT_EQ(controls.widgets[3]->objectName(), "Status");
    EXPECT_EQ(controls.Find("Nothing"), nullptr);

    auto* background = controls.Get<TImage>("background");
    ASSERT_NE(background, nullptr);
    // Width and Height of 10 are overridden, because with AutoSize the control takes the 60x40
    // size of back.png.
    EXPECT_EQ(background->geometry(), QRect(0, 0, 60, 40));  // AutoSize took the picture's size

    auto* button = controls.Get<TImgBtn>("Btn");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->geometry(), QRect(5, 6, 20, 10));
    EXPECT_EQ(button->property("Tag").toLongLong(), 100);
    EXPECT_EQ(button->FramesCount(), 3u);
    EXPECT_EQ(button->Interval(), 50u);
    EXPECT_EQ(button->OverFrames(), glow);
    // up.png is exactly the 20x10 size of the control, so it stays one picture and yields no
    // frames even with FramesCount 3.
    EXPECT_TRUE(button->UpFrames().empty());  // a still picture
    EXPECT_FALSE(button->Enabled());
    // Enabled = False shows the disabled picture at once, without waiting for a timer tick.
    EXPECT_EQ(button->Picture(), pictures["dis.png"]);

    auto* bar = controls.Get<TALProgressBar>("Bar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->geometry(), QRect(2, 30, 50, 8));
    EXPECT_EQ(bar->Max(), 200);
    EXPECT_EQ(bar->Position(), 50);
    EXPECT_EQ(bar->PeakOffsetX(), -11);
    EXPECT_EQ(bar->PeakOffsetY(), -1);
    // Position 50 of Max 200 on a 50-pixel bar leaves the red fill in the first 12 columns, over
    // the bar's full 8-pixel height.
    EXPECT_EQ(FindColour(bar->Composed(), 0xffff0000).bounds, QRect(0, 0, 12, 8));

    auto* label = controls.Get<QLabel>("Status");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isHidden());
    EXPECT_EQ(label->text(), "Loading...");
    // Font.Height -13 becomes a pixel size of 13.
    EXPECT_EQ(label->font().pixelSize(), 13);
    EXPECT_TRUE(label->font().bold());
    EXPECT_EQ(label->font().family(), "Candara");
    // 11838364 is 0xB4A39C. Its low byte 0x9C (156) is read as red, and its high byte 0xB4 (180)
    // as blue.
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(156, 163, 180));
    // A form that builds without trouble sends nothing to the sink.
    EXPECT_TRUE(messages->Calls().empty());
}

// A strip of the wrong size in the form is reported with the button's name, as
// the class library names the control it streams in.
TEST_F(FormControlsTest, AStripOfTheWrongSizeIsReportedWithTheButtonsName) {
    pictures = {{"glow.png", Solid(20, 25, 0xff336699)}};
    Build(R"(object F: TMainForm
  object GlowBtn: TImgBtn
    Width = 20
    Height = 10
    OverPict = 'glow.png'
    FramesCount = 3
  end
end
)");
    // The expected size is 20 wide by 10 times 3 frames high. The caption gives the picture's
    // 20x25 first, then the expected 20x30.
    const auto calls = messages->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, u"Wymiarowości się nie zgadzają w \"GlowBtn\".");
    EXPECT_EQ(calls[0].caption, u"20x25; 20x30");
}

TEST_F(FormControlsTest, RefusesUnknownClassesAndMissingPictures) {
    const struct {
        const char* form;
        const char* message;
    } cases[] = {
        {"object F: TMainForm\n object W: TWebBrowser\n end\nend\n", "W is a TWebBrowser"},
        {"object F: TMainForm\n object B: TImgBtn\n  UpPict = 'gone.png'\n end\nend\n",
         "B.UpPict: cannot load gone.png"},
        {"object F: TMainForm\n object B: TALProgressBar\n  Bar = 'gone.png'\n end\nend\n",
         "B.Bar: cannot load gone.png"},
    };
    // Each case must throw an EFormError whose text contains the case's message. A form that
    // builds without throwing counts as a failure.
    for (const auto& c : cases) {
        try {
            Build(c.form);
            ADD_FAILURE() << "accepted: " << c.form;
        } catch (const EFormError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(FormColour, ReadsTheClassLibrarysByteOrder) {
    // Red sits in the low byte, so 0x0000ff comes out pure red, not blue.
    EXPECT_EQ(QColor(QRgb(ColourFromForm(11838364))), QColor(156, 163, 180));
    EXPECT_EQ(QColor(QRgb(ColourFromForm(10850697))), QColor(137, 145, 165));
    EXPECT_EQ(QColor(QRgb(ColourFromForm(0x0000ff))), QColor(255, 0, 0));
}

}  // namespace
}  // namespace korv::test
