#pragma once
// The skin's picture button without a toolkit: its state table, its frame
// strips and the picture it shows. The front end forwards the mouse and the
// timer here and draws Shown() at the control's place.
//
// An animation strip is a picture exactly as wide as the control and
// FramesCount times as tall. Its top block (the control's height) is frame 0;
// every further block k holds, for each pixel's three colour bytes, the XOR of
// frame k with frame k-1. Frame 0's alpha serves every frame.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "skincore/Picture.h"

namespace korv {

class ButtonCore {
  public:
    // Values of State().
    enum : int { kStateDisabled = 0, kStateDown = 1, kStateOver = 2, kStateUp = 3 };

    // The source pictures. Assigned directly, as the window does on a change of
    // language, they are split into frames only by the first tick after
    // SetFramesCount cleared Prepared(); the setters below split at once.
    Picture OverPict;
    Picture DownPict;
    Picture UpPict;
    Picture DisPict;

    void SetOverPict(const Picture& picture);
    void SetDownPict(const Picture& picture);
    void SetUpPict(const Picture& picture);
    void SetDisPict(const Picture& picture);

    // The name a failed split reports.
    void SetName(UnicodeString name) { name_ = std::move(name); }
    // The control's size, by which strips are cut. With AutoSize it follows
    // each picture shown.
    void SetSize(int width, int height);
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetAutoSize(bool autoSize);
    bool AutoSize() const { return autoSize_; }

    // Shows picture as the control's picture (the base control's Picture).
    void SetPicture(const Picture& picture);
    const Picture& Shown() const { return shown_; }
    // Called whenever the shown picture or the size changed.
    void OnChanged(std::function<void()> changed) { changed_ = std::move(changed); }

    // 0 stands for 1 and keeps the frames already made.
    void SetFramesCount(uint32_t count);
    uint32_t FramesCount() const { return framesCount_; }
    // Milliseconds between ticks; the front end runs its timer with it (0: no
    // timer).
    void SetInterval(uint32_t interval) { interval_ = interval; }
    uint32_t Interval() const { return interval_; }

    void SetEnabled(bool enabled);
    bool Enabled() const { return enabled_; }

    // The left button went down over the control.
    void Press();
    // A button came up. True when it is the left one over the enabled control:
    // a click. Any button clears Pressed().
    bool Release(bool leftButton, bool overControl);
    // The pointer entered or left the control.
    void Enter();
    void Leave();
    // The timer: splits the strips if due, re-shows the state's picture and
    // advances the shared frame counter.
    void Tick();

    int State() const { return state_; }
    bool Pressed() const { return pressed_; }
    bool Prepared() const { return prepared_; }
    uint32_t Frame() const { return frame_; }
    const std::vector<Picture>& OverFrames() const { return overFrames_; }
    const std::vector<Picture>& DownFrames() const { return downFrames_; }
    const std::vector<Picture>& UpFrames() const { return upFrames_; }
    const std::vector<Picture>& DisFrames() const { return disFrames_; }

    // Splits a strip into frames: none for a picture of the control's size;
    // none, with a message box, for one of any other size.
    void Preprocess(const Picture& picture, std::vector<Picture>& frames) const;

  private:
    void ShowStatePicture();
    void Changed();

    UnicodeString name_;
    int width_ = 0;
    int height_ = 0;
    bool autoSize_ = false;
    Picture shown_;
    std::function<void()> changed_;
    bool pressed_ = false;
    bool enabled_ = true;
    bool prepared_ = false;
    uint32_t framesCount_ = 1;
    uint32_t frame_ = 0;  // one counter for all four states
    uint32_t interval_ = 1000;
    std::vector<Picture> overFrames_;
    std::vector<Picture> downFrames_;
    std::vector<Picture> upFrames_;
    std::vector<Picture> disFrames_;
    int state_ = kStateUp;
};

}  // namespace korv
