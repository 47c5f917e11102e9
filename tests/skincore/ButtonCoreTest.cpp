// The picture button's core: its state table, the frame strips and their
// ticks, the box for a strip of the wrong size, and AutoSize.
#include <gtest/gtest.h>

#include <memory>

#include "platform/Dialogs.h"
#include "skincore/ButtonCore.h"
#include "tests/skincore/CoreFixtures.h"

namespace korv::test {
namespace {

constexpr int kWidth = 40;
constexpr int kHeight = 30;

// Each test starts with a 40 x 30 button named StartButton, whose name appears in the
// size-mismatch message, and with messages recorded rather than shown.
class ButtonCoreTest : public testing::Test {
  protected:
    ButtonCoreTest() {
        button.SetName(u"StartButton");
        button.SetSize(kWidth, kHeight);
    }
    ~ButtonCoreTest() override { SetMessageSink(previous_); }

    std::shared_ptr<RecordingMessageSink> messages = std::make_shared<RecordingMessageSink>();
    ButtonCore button;

  private:
    // Initialised after messages, because members are built in declaration order. It keeps the
    // sink that was replaced here so the destructor can restore it.
    std::shared_ptr<MessageSink> previous_ = SetMessageSink(messages);
};

// Where a state-table case starts; DisabledPressed presses first and then disables.
enum class From { Up, Over, Pressed, Disabled, DisabledPressed };
enum class Act {
    Enable,
    Disable,
    Press,
    LeftRelease,
    LeftReleaseOutside,
    RightRelease,
    Enter,
    Leave,
    Tick
};

TEST_F(ButtonCoreTest, StateTable) {
    const Picture over = Solid(kWidth, kHeight, 0xFFFF0000);
    const Picture down = Solid(kWidth, kHeight, 0xFF00FF00);
    const Picture up = Solid(kWidth, kHeight, 0xFF0000FF);
    const Picture dis = Solid(kWidth, kHeight, 0xFF808080);
    const Picture before = Solid(kWidth, kHeight, 0xFFFFFF00);  // "unchanged"
    struct Case {
        From from;
        Act act;
        const Picture& shows;
        // As the table shows, 0 is disabled, 1 pressed, 2 over and 3 up.
        int state;
        bool pressed;
        // Only a left release inside a pressed, enabled button produces a click.
        bool click = false;
    };
    const Case cases[] = {
        {From::Up, Act::Enable, up, 3, false},
        {From::Disabled, Act::Enable, up, 3, false},
        {From::DisabledPressed, Act::Enable, up, 3, true},
        {From::Up, Act::Disable, dis, 0, false},
        {From::Pressed, Act::Disable, dis, 0, true},
        {From::Up, Act::Press, down, 1, true},
        {From::Over, Act::Press, down, 1, true},
        {From::Disabled, Act::Press, before, 0, false},
        {From::Pressed, Act::LeftRelease, up, 3, false, true},
        {From::Pressed, Act::LeftReleaseOutside, up, 3, false},
        {From::Pressed, Act::RightRelease, before, 1, false},
        {From::DisabledPressed, Act::LeftRelease, before, 0, false},
        {From::Up, Act::Enter, over, 2, false},
        {From::Pressed, Act::Enter, before, 1, true},
        {From::Disabled, Act::Enter, before, 0, false},
        {From::Over, Act::Leave, up, 3, false},
        {From::Pressed, Act::Leave, before, 1, true},
        {From::Disabled, Act::Leave, before, 0, false},
        {From::Up, Act::Tick, up, 3, false},
        {From::Over, Act::Tick, over, 2, false},
        {From::Pressed, Act::Tick, down, 1, true},
        {From::Disabled, Act::Tick, dis, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "from " << static_cast<int>(c.from) << ", act " << static_cast<int>(c.act));
        // A fresh button for each case, so no state carries over from one case to the next.
        ButtonCore b;
        b.SetSize(kWidth, kHeight);
        b.SetOverPict(over);
        b.SetDownPict(down);
        b.SetUpPict(up);
        b.SetDisPict(dis);
        switch (c.from) {
            case From::Up:
                break;
            case From::Over:
                b.Enter();
                break;
            case From::Pressed:
                b.Press();
                break;
            case From::Disabled:
                b.SetEnabled(false);
                break;
            case From::DisabledPressed:
                b.Press();
                b.SetEnabled(false);
                break;
        }
        // Replaces the shown picture after the setup, so a case that expects before proves the
        // action did not repaint.
        b.SetPicture(before);
        bool click = false;
        switch (c.act) {
            case Act::Enable:
                b.SetEnabled(true);
                break;
            case Act::Disable:
                b.SetEnabled(false);
                break;
            case Act::Press:
                b.Press();
                break;
            case Act::LeftRelease:
                // Release takes whether the left button was released and whether the pointer is
                // inside, and returns whether a click happened.
                click = b.Release(true, true);
                break;
            case Act::LeftReleaseOutside:
                click = b.Release(true, false);
                break;
            case Act::RightRelease:
                click = b.Release(false, true);
                break;
            case Act::Enter:
                b.Enter();
                break;
            case Act::Leave:
                b.Leave();
                break;
            case Act::Tick:
                b.Tick();
                break;
        }
        // For example, a disabled button that is pressed keeps showing before and stays in state
        // 0.
        EXPECT_EQ(b.Shown(), c.shows);
        EXPECT_EQ(b.State(), c.state);
        EXPECT_EQ(b.Pressed(), c.pressed);
        EXPECT_EQ(click, c.click);
    }
}

TEST_F(ButtonCoreTest, AStripIsSplitByXorAndTheTicksPlayIt) {
    const std::vector<Picture> frames = AnimationFrames(kWidth, kHeight, 3, 1);
    button.SetFramesCount(3);
    button.SetUpPict(StripOf(frames));
    // The 40 x 90 strip splits into three 40 x 30 frames equal to the originals, so decoding the
    // XOR rows recovers each frame exactly.
    ASSERT_EQ(button.UpFrames().size(), 3u);
    for (size_t k = 0; k < frames.size(); ++k) EXPECT_EQ(button.UpFrames()[k], frames[k]) << k;
    EXPECT_TRUE(button.Shown().Empty());  // shown at the next tick
    // No message box appears, because 40 x 90 is 40 x (30 x 3).
    EXPECT_TRUE(messages->Calls().empty());

    // Each tick shows the frame at the counter and then advances the counter modulo 3. The fourth
    // tick shows frame 0 again and leaves the counter at 1.
    const uint32_t shown[] = {0, 1, 2, 0};
    const uint32_t next[] = {1, 2, 0, 1};
    for (size_t i = 0; i < std::size(shown); ++i) {
        SCOPED_TRACE(i);
        button.Tick();
        EXPECT_EQ(button.Shown(), frames[shown[i]]);
        EXPECT_EQ(button.Frame(), next[i]);
    }
}

TEST_F(ButtonCoreTest, StripsOfOtherSizesAreReported) {
    struct Case {
        int width;
        int height;
        uint32_t framesCount;
        size_t frames;
        std::u16string caption;  // empty: no box
    };
    // The caption gives the picture's size, then the size expected from the button, which is width
    // by height times FramesCount: 40x80 against 40x90. An empty picture, or one exactly a single
    // frame's size, gives no frames and no box.
    const Case cases[] = {
        {0, 0, 3, 0, u""},
        {kWidth, kHeight, 3, 0, u""},
        {kWidth, 3 * kHeight, 3, 3, u""},
        {kWidth, 80, 3, 0, u"40x80; 40x90"},
        {41, 3 * kHeight, 3, 0, u"41x90; 40x90"},
        {kWidth, 2 * kHeight, 1, 0, u"40x60; 40x30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " in " << c.framesCount);
        // The fixture's button and recorder are reused across cases, so earlier messages are
        // cleared first.
        messages->Clear();
        button.SetFramesCount(c.framesCount);
        // A width of 0 selects an empty picture.
        button.SetDownPict(c.width ? Solid(c.width, c.height, 0xFF336699) : Picture());
        EXPECT_EQ(button.DownFrames().size(), c.frames);
        const auto calls = messages->Calls();
        if (c.caption.empty()) {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].text, u"Wymiarowości się nie zgadzają w \"StartButton\".");
        EXPECT_EQ(calls[0].caption, c.caption);
        EXPECT_EQ(calls[0].flags, MB_OK);
    }
}

TEST_F(ButtonCoreTest, DirectPicturesWaitForTheTickAfterFramesCountIsSet) {
    const std::vector<Picture> frames = AnimationFrames(kWidth, kHeight, 3, 2);
    const Picture strip = StripOf(frames);
    button.SetFramesCount(3);
    button.Tick();
    EXPECT_TRUE(button.Prepared());
    // Assigning the field directly skips splitting. Because the button is already prepared, the
    // next tick shows the strip whole.
    button.UpPict = strip;
    button.Tick();
    EXPECT_TRUE(button.UpFrames().empty());
    EXPECT_EQ(button.Shown(), strip);

    // Setting FramesCount again unprepares the button and resets the counter, so the next tick
    // splits UpPict.
    button.SetFramesCount(3);
    EXPECT_FALSE(button.Prepared());
    EXPECT_EQ(button.Frame(), 0u);
    button.Tick();
    ASSERT_EQ(button.UpFrames().size(), 3u);
    EXPECT_EQ(button.Shown(), frames[0]);

    // 0 stands for 1 and keeps the frames.
    button.Tick();
    button.UpPict = Solid(kWidth, kHeight, 0xFF000000);
    button.SetFramesCount(0);
    EXPECT_EQ(button.FramesCount(), 1u);
    EXPECT_EQ(button.Frame(), 0u);
    EXPECT_TRUE(button.Prepared());
    button.Tick();
    // This is still frame 0 of the earlier split, not the black picture now in UpPict, because the
    // button stayed prepared and nothing split it again.
    EXPECT_EQ(button.Shown(), frames[0]);
}

TEST_F(ButtonCoreTest, OneFrameCounterForAllStates) {
    const std::vector<Picture> up = AnimationFrames(kWidth, kHeight, 3, 4);
    const std::vector<Picture> over = AnimationFrames(kWidth, kHeight, 3, 5);
    button.SetFramesCount(3);
    button.SetUpPict(StripOf(up));
    button.SetOverPict(StripOf(over));
    // Two ticks show frames 0 and 1 and leave the counter at 2.
    button.Tick();
    button.Tick();
    EXPECT_EQ(button.Shown(), up[1]);
    // Entering shows the over frame at the current counter without advancing it.
    button.Enter();
    EXPECT_EQ(button.Shown(), over[2]);
    button.Tick();
    button.Tick();
    // The ticks showed over[2] and then over[0], leaving the counter at 1, which Leave then shows
    // from the up frames.
    EXPECT_EQ(button.Shown(), over[0]);
    button.Leave();
    EXPECT_EQ(button.Shown(), up[1]);
}

TEST_F(ButtonCoreTest, AutoSizeFollowsTheShownPictureAndReportsEachChange) {
    int changes = 0;
    button.OnChanged([&] { ++changes; });
    const std::vector<Picture> up = AnimationFrames(kWidth, kHeight, 3, 6);
    button.SetAutoSize(true);
    button.SetFramesCount(3);
    button.SetUpPict(StripOf(up));
    // Setting the strip shows nothing yet, so no change is reported.
    EXPECT_EQ(changes, 0);
    button.Tick();
    // The first frame is reported as a change even though the size stays 40 x 30.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(button.Width(), kWidth);
    EXPECT_EQ(button.Height(), kHeight);
    button.SetEnabled(true);  // the whole strip, never a frame
    EXPECT_EQ(button.Shown(), button.UpPict);
    // The 40 x 90 strip grows the button to 90 pixels high.
    EXPECT_EQ(button.Height(), 3 * kHeight);
    button.SetPicture(Picture());  // nothing shown keeps the size
    EXPECT_EQ(button.Height(), 3 * kHeight);
    button.SetAutoSize(false);
    button.SetPicture(Solid(5, 5, 0xFF000000));
    EXPECT_EQ(button.Width(), kWidth);
    // One report each for the tick, SetEnabled and the two SetPicture calls, whether or not the
    // size changed.
    EXPECT_EQ(changes, 4);
}

}  // namespace
}  // namespace korv::test
