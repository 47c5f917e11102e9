// The default skin as widgets: its form builds without a complaint, the glow
// strip plays, and the preview shows the bar, the Start button of each
// language and a transparent outside.
#include <gtest/gtest.h>

#include <QWidget>
#include <cstdlib>
#include <memory>

#include "SkinFiles.h"
#include "components/FormControls.h"
#include "components/ImgBtn.h"
#include "platform/Dialogs.h"
#include "tools/skinpreview/SkinPreview.h"

namespace korv::test {
namespace {

class SkinWidgetsTest : public testing::Test {
  protected:
    SkinWidgetsTest() { previousSink_ = SetMessageSink(messages); }
    ~SkinWidgetsTest() override { SetMessageSink(previousSink_); }

    std::shared_ptr<RecordingMessageSink> messages = std::make_shared<RecordingMessageSink>();

  private:
    std::shared_ptr<MessageSink> previousSink_;
};

FormControls BuildSkin(const Skin& skin, QWidget& window) {
    return BuildFormControls(skin.form, &window,
                             [&skin](const std::string& file) { return skin.Picture(file); });
}

TEST_F(SkinWidgetsTest, FormBuildsAtItsFiguresWithoutAComplaint) {
    const Skin skin = ReadSkin();
    QWidget window;
    const FormControls controls = BuildSkin(skin, window);
    ASSERT_EQ(controls.widgets.size(), skin.form.children.size());
    for (const FormObject& c : skin.form.children) {
        SCOPED_TRACE(c.name);
        const QWidget* w = controls.Find(c.name);
        ASSERT_NE(w, nullptr);
        // The backdrop comes from the pack; every other control keeps the form's figures.
        if (c.className != "TImage") {
            EXPECT_EQ(w->geometry(), skin.Rect(c));
        }
        EXPECT_EQ(w->isHidden(), !c.Bool("Visible", true));
    }
    // A picture of the wrong size would have been reported in a box.
    EXPECT_TRUE(messages->Calls().empty());
}

// The skin's animated picture, cut by the button itself, must change a little
// from frame to frame: plain frames stored without their differences, or
// differences against the wrong frame, decode into noise.
TEST_F(SkinWidgetsTest, GlowStripPlaysAGentleLoop) {
    const Skin skin = ReadSkin();
    QWidget window;
    const FormControls controls = BuildSkin(skin, window);
    int animated = 0;
    for (const FormObject& c : skin.form.children) {
        if (c.Int("FramesCount", 1) < 2) continue;
        SCOPED_TRACE(c.name);
        const auto* button = controls.Get<TImgBtn>(c.name);
        ASSERT_NE(button, nullptr);
        for (const auto* frames : {&button->OverFrames(), &button->DownFrames(),
                                   &button->UpFrames(), &button->DisFrames()}) {
            if (frames->empty()) continue;
            ++animated;
            ASSERT_EQ(frames->size(), size_t(c.Int("FramesCount")));
            for (size_t k = 0; k < frames->size(); ++k) {
                const QImage& a = (*frames)[k];
                const QImage& b = (*frames)[(k + 1) % frames->size()];
                long changed = 0, total = 0, opaque = 0;
                for (int y = 0; y < a.height(); ++y) {
                    for (int x = 0; x < a.width(); ++x) {
                        const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                        if (qAlpha(p) != 255) continue;
                        ++opaque;
                        const int d = std::abs(qRed(p) - qRed(q)) +
                                      std::abs(qGreen(p) - qGreen(q)) +
                                      std::abs(qBlue(p) - qBlue(q));
                        total += d;
                        changed += d > 0;
                    }
                }
                ASSERT_GT(opaque, 0);
                EXPECT_GT(changed, 0) << "frame " << k << " and the next are the same";
                EXPECT_LT(total / opaque, 60) << "frame " << k << " jumps to the next";
            }
        }
    }
    EXPECT_GE(animated, 1);
}

TEST_F(SkinWidgetsTest, PreviewShowsTheBarTheStartButtonAndTheSeeThroughOutside) {
    const Skin skin = ReadSkin();
    const FormObject& barControl = *skin.form.Child("total_progress");
    const QRect bar = skin.Rect(barControl);
    const QRect start = skin.Rect(*skin.form.Child("StartBtn"));
    const QImage barPicture =
        skin.Picture(barControl.Text("Bar")).convertToFormat(QImage::Format_RGB32);
    const QImage groove =
        skin.Picture(barControl.Text("Background")).convertToFormat(QImage::Format_RGB32);
    const QImage decoration =
        skin.Picture(barControl.Text("Decoration")).convertToFormat(QImage::Format_ARGB32);

    for (const int language : {0, 100}) {
        SCOPED_TRACE(language);
        const QImage preview = RenderSkinPreview(KORV_SKIN_DIR, language);
        ASSERT_EQ(preview.size(), QSize(800, 600));
        ASSERT_TRUE(preview.hasAlphaChannel());
        EXPECT_EQ(qAlpha(preview.pixel(2, 2)), 0);
        EXPECT_EQ(qAlpha(preview.pixel(797, 597)), 0);

        // Inside the filled part (60 %), clear of the peak and of the decoration.
        const QPoint inBar(bar.width() / 4, bar.height() * 3 / 4);
        ASSERT_EQ(qAlpha(decoration.pixel(inBar)), 0);
        ASSERT_NE(barPicture.pixel(inBar), groove.pixel(inBar));
        EXPECT_EQ(preview.pixel(bar.topLeft() + inBar), barPicture.pixel(inBar));
        // Past the filled part and the peak, the empty groove.
        const QPoint pastBar(bar.width() * 9 / 10, bar.height() * 3 / 4);
        ASSERT_EQ(qAlpha(decoration.pixel(pastBar)), 0);
        EXPECT_EQ(preview.pixel(bar.topLeft() + pastBar), groove.pixel(pastBar));

        // The Start button's up picture of the language, where the two languages
        // differ (the words).
        const QImage up = skin.PackPicture(54 + language).convertToFormat(QImage::Format_ARGB32);
        const QImage other =
            skin.PackPicture(54 + 100 - language).convertToFormat(QImage::Format_ARGB32);
        int compared = 0, wrong = 0;
        for (int y = 0; y < up.height(); ++y) {
            for (int x = 0; x < up.width(); ++x) {
                const QRgb p = up.pixel(x, y);
                if (qAlpha(p) != 255 || p == other.pixel(x, y)) continue;
                ++compared;
                wrong += preview.pixel(start.topLeft() + QPoint(x, y)) != p;
            }
        }
        EXPECT_GT(compared, 100);
        EXPECT_EQ(wrong, 0) << "of " << compared << " pixels of the Start button's words";
    }
    EXPECT_TRUE(messages->Calls().empty());
}

}  // namespace
}  // namespace korv::test
