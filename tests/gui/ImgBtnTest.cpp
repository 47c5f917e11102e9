// The picture button: its states and pictures, animation strips split into
// frames, the timer's ticks and the box for a strip of the wrong size.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "components/ImgBtn.h"
#include "platform/Dialogs.h"
#include "platform/gui/QtPicture.h"
#include "tests/gui/Pictures.h"

namespace korv::test {
namespace {

constexpr int kWidth = 40;
constexpr int kHeight = 30;

// Enter and leave events go straight to the widget, so hover changes don't depend on where the
// real cursor is.
void SendEnter(QWidget& widget) {
    QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(&widget, &event);
}

void SendLeave(QWidget& widget) {
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(&widget, &event);
}

class ImgBtnTest : public testing::Test {
  protected:
    // The object name is the one the size-mismatch message quotes. The sink is swapped in here and
    // restored by the destructor.
    ImgBtnTest() {
        button.setObjectName("StartButton");
        button.resize(kWidth, kHeight);
        previousSink_ = SetMessageSink(messages);
    }
    ~ImgBtnTest() override { SetMessageSink(previousSink_); }

    std::shared_ptr<RecordingMessageSink> messages = std::make_shared<RecordingMessageSink>();
    TImgBtn button;

  private:
    std::shared_ptr<MessageSink> previousSink_;
};

// DisabledPressed is reached by pressing first and then disabling, so the button stays pressed
// while disabled.
enum class Start { Up, Over, Pressed, Disabled, DisabledPressed };
enum class Act {
    Enable,
    Disable,
    LeftPress,
    RightPress,
    LeftRelease,
    LeftReleaseOutside,
    RightRelease,
    Enter,
    Leave,
    Tick
};

// Read from the table, State() is 0 when disabled, 1 when pressed, 2 when the mouse is over and 3
// when up.
TEST_F(ImgBtnTest, StateTable) {
    const QImage over = Solid(kWidth, kHeight, 0xFFFF0000);
    const QImage down = Solid(kWidth, kHeight, 0xFF00FF00);
    const QImage up = Solid(kWidth, kHeight, 0xFF0000FF);
    const QImage dis = Solid(kWidth, kHeight, 0xFF808080);
    const QImage before = Solid(kWidth, kHeight, 0xFFFFFF00);  // "unchanged"
    struct Case {
        Start start;
        Act act;
        const QImage& shows;
        int state;
        bool pressed;
        int clicks = 0;
    };
    // Some acts change the state but not the picture. For example, a right release from Pressed
    // clears Pressed yet keeps state 1 and the old picture, and the acts on a disabled button
    // change nothing at all.
    const Case cases[] = {
        {Start::Up, Act::Enable, up, 3, false},
        {Start::Disabled, Act::Enable, up, 3, false},
        {Start::DisabledPressed, Act::Enable, up, 3, true},
        {Start::Up, Act::Disable, dis, 0, false},
        {Start::Pressed, Act::Disable, dis, 0, true},
        {Start::Up, Act::LeftPress, down, 1, true},
        {Start::Over, Act::LeftPress, down, 1, true},
        {Start::Up, Act::RightPress, before, 3, false},
        {Start::Disabled, Act::LeftPress, before, 0, false},
        {Start::Pressed, Act::LeftRelease, up, 3, false, 1},
        {Start::Pressed, Act::LeftReleaseOutside, up, 3, false},
        {Start::Pressed, Act::RightRelease, before, 1, false},
        {Start::DisabledPressed, Act::LeftRelease, before, 0, false},
        {Start::Up, Act::Enter, over, 2, false},
        {Start::Pressed, Act::Enter, before, 1, true},
        {Start::Disabled, Act::Enter, before, 0, false},
        {Start::Over, Act::Leave, up, 3, false},
        {Start::Pressed, Act::Leave, before, 1, true},
        {Start::Disabled, Act::Leave, before, 0, false},
        {Start::Up, Act::Tick, up, 3, false},
        {Start::Over, Act::Tick, over, 2, false},
        {Start::Pressed, Act::Tick, down, 1, true},
        {Start::Disabled, Act::Tick, dis, 0, false},
    };
    // Each case uses a fresh button with all four pictures, so no hover, press or frame counter
    // carries over from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << static_cast<int>(c.start) << ", act "
                                        << static_cast<int>(c.act));
        TImgBtn b;
        b.resize(kWidth, kHeight);
        b.SetOverPict(over);
        b.SetDownPict(down);
        b.SetUpPict(up);
        b.SetDisPict(dis);
        switch (c.start) {
            case Start::Up:
                break;
            case Start::Over:
                SendEnter(b);
                break;
            case Start::Pressed:
                QTest::mousePress(&b, Qt::LeftButton);
                break;
            case Start::Disabled:
                b.SetEnabled(false);
                break;
            // Disabling after the press keeps Pressed true, so enabling later still shows up and
            // reports pressed, as the third case expects.
            case Start::DisabledPressed:
                QTest::mousePress(&b, Qt::LeftButton);
                b.SetEnabled(false);
                break;
        }
        // This overwrites whatever the start state showed, so an act that doesn't repaint leaves
        // this picture in place and the expectation can tell.
        b.SetPicture(before);
        QSignalSpy clicks(&b, &TImgBtn::clicked);

        switch (c.act) {
            case Act::Enable:
                b.SetEnabled(true);
                break;
            case Act::Disable:
                b.SetEnabled(false);
                break;
            case Act::LeftPress:
                QTest::mousePress(&b, Qt::LeftButton);
                break;
            case Act::RightPress:
                QTest::mousePress(&b, Qt::RightButton);
                break;
            case Act::LeftRelease:
                QTest::mouseRelease(&b, Qt::LeftButton);
                break;
            case Act::LeftReleaseOutside:
                // The release lands five pixels right of the control. It clears Pressed and shows
                // up, but it gives no click.
                QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(kWidth + 5, 2));
                break;
            case Act::RightRelease:
                QTest::mouseRelease(&b, Qt::RightButton);
                break;
            case Act::Enter:
                SendEnter(b);
                break;
            case Act::Leave:
                SendLeave(b);
                break;
            case Act::Tick:
                // A tick repaints the current state's picture. Because of that, the disabled and
                // pressed cases end on dis and down here.
                b.OnTimer();
                break;
        }

        EXPECT_EQ(b.Picture(), c.shows);
        EXPECT_EQ(b.State(), c.state);
        EXPECT_EQ(b.Pressed(), c.pressed);
        EXPECT_EQ(clicks.count(), c.clicks);
        // Enabled() must match the QWidget's own flag after every act.
        EXPECT_EQ(b.Enabled(), b.isEnabled());
    }
}

TEST_F(ImgBtnTest, SetterSplitsStripButShowsItOnlyAtTheNextTick) {
    const std::vector<QImage> frames = AnimationFrames(kWidth, kHeight, 3, 1);
    button.SetFramesCount(3);
    // The setter splits the strip into frames right away, but Picture stays null until the first
    // OnTimer.
    button.SetUpPict(StripOf(frames));

    ASSERT_EQ(button.UpFrames().size(), 3u);
    for (size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(button.UpFrames()[k].format(), QImage::Format_ARGB32);
        // The split frames come out as ARGB32 and equal to the originals, so the XOR rows of the
        // strip are undone and frame 0's alpha is used throughout.
        EXPECT_EQ(button.UpFrames()[k], frames[k]);
    }
    EXPECT_TRUE(button.Picture().isNull());
    EXPECT_TRUE(messages->Calls().empty());

    // A tick shows frame FFrame, then moves on, round and round.
    const uint32_t shown[] = {0, 1, 2, 0};
    const uint32_t next[] = {1, 2, 0, 1};
    // Frame() is the index of the frame the next tick will show. It wraps modulo FramesCount, so
    // the fourth tick shows frame 0 again.
    for (size_t i = 0; i < std::size(shown); ++i) {
        SCOPED_TRACE(i);
        button.OnTimer();
        EXPECT_EQ(button.Picture(), frames[shown[i]]);
        EXPECT_EQ(button.Frame(), next[i]);
    }
}

TEST_F(ImgBtnTest, StripsOfOtherSizesAreReported) {
    struct Case {
        int width;
        int height;
        uint32_t framesCount;
        size_t frames;
        std::u16string caption;  // empty: no box
    };
    // A picture exactly the control's size is taken as a still picture, with no frames and no
    // message. Anything else must be the control's width by its height times FramesCount: 40x80
    // with 3 frames is checked against 40x90, a width of 41 fails even at the right height, and
    // with FramesCount 1 a taller picture is checked against 40x30.
    const Case cases[] = {
        {0, 0, 3, 0, u""},  // no picture
        {kWidth, kHeight, 3, 0, u""},
        {kWidth, 3 * kHeight, 3, 3, u""},
        {kWidth, 80, 3, 0, u"40x80; 40x90"},
        {41, 3 * kHeight, 3, 0, u"41x90; 40x90"},
        {kWidth, 2 * kHeight, 1, 0, u"40x60; 40x30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " in " << c.framesCount);
        // The fixture's button and sink are shared by all cases, so the messages are cleared each
        // time.
        messages->Clear();
        button.SetFramesCount(c.framesCount);
        const QImage picture = c.width ? Solid(c.width, c.height, 0xFF336699) : QImage();
        button.SetDownPict(picture);
        EXPECT_EQ(button.DownFrames().size(), c.frames);
        const auto calls = messages->Calls();
        if (c.caption.empty()) {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].text, u"Wymiarowości się nie zgadzają w \"StartButton\".");
        EXPECT_EQ(calls[0].caption, c.caption);
        // The box is a plain OK box with no exception attached.
        EXPECT_EQ(calls[0].flags, MB_OK);
        EXPECT_FALSE(calls[0].exception);
    }
}

TEST_F(ImgBtnTest, DirectlyAssignedPicturesWaitForTheTickAfterFramesCountIsSet) {
    const std::vector<QImage> frames = AnimationFrames(kWidth, kHeight, 3, 2);
    const QImage strip = StripOf(frames);
    // Prepared becomes true only on a tick, which is when the frames are split after FramesCount
    // has been set.
    button.SetFramesCount(3);
    button.OnTimer();
    EXPECT_TRUE(button.Prepared());

    // Writing Core().UpPict directly skips the setter, so nothing is split and the next tick shows
    // the whole strip.
    button.Core().UpPict = gui::ToPicture(strip);
    button.OnTimer();
    EXPECT_TRUE(button.UpFrames().empty());
    EXPECT_EQ(button.Picture(), strip);

    // Setting FramesCount again, even to the same 3, clears Prepared and resets the counter. The
    // tick that follows splits the directly assigned strip.
    button.SetFramesCount(3);
    EXPECT_FALSE(button.Prepared());
    EXPECT_EQ(button.Frame(), 0u);
    button.OnTimer();
    EXPECT_TRUE(button.Prepared());
    ASSERT_EQ(button.UpFrames().size(), 3u);
    EXPECT_EQ(button.Picture(), frames[0]);
    EXPECT_TRUE(messages->Calls().empty());
}

TEST_F(ImgBtnTest, FramesCountZeroMeansOneAndKeepsTheFrames) {
    const std::vector<QImage> frames = AnimationFrames(kWidth, kHeight, 3, 3);
    button.SetFramesCount(3);
    button.SetUpPict(StripOf(frames));
    button.OnTimer();
    button.OnTimer();
    ASSERT_EQ(button.Frame(), 2u);
    button.Core().UpPict =
        gui::ToPicture(Solid(kWidth, kHeight, 0xFF000000));  // would be split by a new preparation

    // Zero is stored as 1 and resets the counter. It leaves Prepared set, though, so the black
    // picture is not split and the three old frames stay.
    button.SetFramesCount(0);
    EXPECT_EQ(button.FramesCount(), 1u);
    EXPECT_EQ(button.Frame(), 0u);
    EXPECT_TRUE(button.Prepared());
    EXPECT_EQ(button.UpFrames().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // With one frame the counter wraps to 0 on every tick, so frame 0 shows each time.
        button.OnTimer();
        EXPECT_EQ(button.Picture(), frames[0]);
        EXPECT_EQ(button.Frame(), 0u);
    }
}

TEST_F(ImgBtnTest, OneFrameCounterForAllStates) {
    const std::vector<QImage> up = AnimationFrames(kWidth, kHeight, 3, 4);
    const std::vector<QImage> over = AnimationFrames(kWidth, kHeight, 3, 5);
    button.SetFramesCount(3);
    button.SetUpPict(StripOf(up));
    button.SetOverPict(StripOf(over));
    // After two ticks, frame 1 is on show and the counter stands at 2.
    button.OnTimer();
    button.OnTimer();
    EXPECT_EQ(button.Picture(), up[1]);

    SendEnter(button);
    // Entering shows the over strip's frame at the current counter without advancing it. The next
    // tick shows that same frame and then wraps the counter to 0.
    EXPECT_EQ(button.Picture(), over[2]);
    button.OnTimer();
    EXPECT_EQ(button.Picture(), over[2]);
    button.OnTimer();
    EXPECT_EQ(button.Picture(), over[0]);
    SendLeave(button);
    // Leaving switches back to the up frames at the counter, which is now 1.
    EXPECT_EQ(button.Picture(), up[1]);
}

TEST_F(ImgBtnTest, EnablingShowsTheWholeStripAndAutoSizeTakesItsSize) {
    const std::vector<QImage> up = AnimationFrames(kWidth, kHeight, 3, 6);
    const std::vector<QImage> dis = AnimationFrames(kWidth, kHeight, 3, 7);
    button.SetAutoSize(true);
    button.SetFramesCount(3);
    button.SetUpPict(StripOf(up));
    button.SetDisPict(StripOf(dis));
    button.OnTimer();
    EXPECT_EQ(button.Picture(), up[0]);
    EXPECT_EQ(button.size(), QSize(kWidth, kHeight));

    // Enabling a button that is already enabled still repaints it. It shows the whole unsplit
    // UpPict, and AutoSize grows the control to the strip's 40x90.
    button.SetEnabled(true);
    EXPECT_EQ(button.Picture(), gui::ToQImage(button.Core().UpPict));
    EXPECT_EQ(button.size(), QSize(kWidth, 3 * kHeight));

    button.SetEnabled(false);
    EXPECT_EQ(button.Picture(), gui::ToQImage(button.Core().DisPict));
    button.OnTimer();  // the frames were made for the control's own size
    EXPECT_EQ(button.Picture(), dis[1]);
    // The counter stood at 1 after the first tick. The control also shrinks back to one frame's
    // 40x30.
    EXPECT_EQ(button.size(), QSize(kWidth, kHeight));
}

TEST_F(ImgBtnTest, IntervalIsTheTimersPeriod) {
    QTimer* timer = button.findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    // A new button's timer is running with a period of 1000 ms.
    EXPECT_EQ(timer->interval(), 1000);
    button.SetInterval(40);
    EXPECT_EQ(button.Interval(), 40u);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 40);
    // An interval of 0 stops the timer.
    button.SetInterval(0);
    EXPECT_FALSE(timer->isActive());
}

TEST_F(ImgBtnTest, TheButtonInterfaceDrivesTheControl) {
    // SetEnabled called through the IButton interface still changes the QWidget's own enabled
    // flag.
    IButton& asButton = button;
    asButton.SetEnabled(false);
    EXPECT_FALSE(asButton.Enabled());
    EXPECT_FALSE(button.isEnabled());
    asButton.SetEnabled(true);
    EXPECT_TRUE(asButton.Enabled());
    EXPECT_TRUE(button.isEnabled());
}

}  // namespace
}  // namespace korv::test
