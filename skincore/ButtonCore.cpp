/*
 * A picture button's state machine: it keeps a picture for each of up, over, down and disabled,
 * splits each picture that is an animation strip into its frames, and passes the picture for the
 * current state and frame to SetPicture, which reports each change through changed_. Press,
 * Release, Enter and Leave move between the states. Tick prepares all four frame lists once after
 * FramesCount changes, shows the current frame and advances the counter. Each picture setter
 * splits its picture right away, using the size and frame count in force at that moment. With
 * auto-size on, the control takes the size of the picture shown.
 */
#include "ButtonCore.h"

#include <string>

#include "platform/Dialogs.h"

namespace korv {

void ButtonCore::SetOverPict(const Picture& picture) {
    OverPict = picture;
    Preprocess(OverPict, overFrames_);
}

void ButtonCore::SetDownPict(const Picture& picture) {
    DownPict = picture;
    Preprocess(DownPict, downFrames_);
}

void ButtonCore::SetUpPict(const Picture& picture) {
    UpPict = picture;
    Preprocess(UpPict, upFrames_);
}

void ButtonCore::SetDisPict(const Picture& picture) {
    DisPict = picture;
    Preprocess(DisPict, disFrames_);
}

void ButtonCore::SetSize(int width, int height) {
    // An unchanged size returns before Changed, so listeners are not told of nothing.
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    Changed();
}

void ButtonCore::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    // An empty picture leaves the control as it is rather than shrinking it to nothing.
    if (autoSize_ && !shown_.Empty()) SetSize(shown_.width, shown_.height);
}

void ButtonCore::SetPicture(const Picture& picture) {
    shown_ = picture;
    // Resizes directly rather than through SetSize, so one change is reported, not two.
    if (autoSize_ && !shown_.Empty() && (shown_.width != width_ || shown_.height != height_)) {
        width_ = shown_.width;
        height_ = shown_.height;
    }
    Changed();
}

void ButtonCore::Changed() {
    if (changed_) changed_();
}

void ButtonCore::SetFramesCount(uint32_t count) {
    frame_ = 0;
    // A count of 0 is taken as 1; the counter reset keeps frame_ in range for any new count.
    if (count == 0) {
        framesCount_ = 1;
        return;
    }
    framesCount_ = count;
    prepared_ = false;
}

void ButtonCore::SetEnabled(bool enabled) {
    // Shows the plain up or disabled picture, not a split frame, and sets enabled_ last.
    state_ = enabled ? kStateUp : kStateDisabled;
    SetPicture(enabled ? UpPict : DisPict);
    enabled_ = enabled;
}

void ButtonCore::Preprocess(const Picture& picture, std::vector<Picture>& frames) const {
    frames.clear();
    if (picture.Empty()) return;
    const int w = width_;
    const int h = height_;
    // A picture exactly the control's size is a single frame: the list stays empty and
    // ShowStatePicture shows the picture itself.
    if (picture.width == w && picture.height == h) return;
    // Computed in 64 bits, so a large frame count cannot wrap.
    const int64_t stripHeight = int64_t{h} * framesCount_;
    // Example: an 80 x 24 control with 4 frames needs an 80 x 96 strip; anything else shows a box
    // naming the control, the picture's size and the size expected, and leaves the list empty.
    if (picture.width != w || picture.height != stripHeight) {
        const UnicodeString text = u"Wymiarowości się nie zgadzają w \"" + name_ + u"\".";
        const std::string caption = std::to_string(picture.width) + "x" +
                                    std::to_string(picture.height) + "; " + std::to_string(w) +
                                    "x" + std::to_string(stripHeight);
        MessageBox(text, U(caption), MB_OK);
        return;
    }
    frames.reserve(framesCount_);
    // Frame 0 is the strip's top block, kept as it is, alpha included.
    frames.push_back(Crop(picture, {0, 0, w, h}));
    const size_t block = static_cast<size_t>(w) * static_cast<size_t>(h);
    for (uint32_t k = 1; k < framesCount_; ++k) {
        Picture frame = frames.back();
        const uint32_t* diff = &picture.pixels[block * k];
        // Each later frame is the previous one with block k XORed into its colour bytes only, so
        // frame 0's alpha carries through; this undoes XorStrip.
        for (size_t i = 0; i < block; ++i) frame.pixels[i] ^= diff[i] & 0x00FFFFFFu;
        frames.push_back(std::move(frame));
    }
}

void ButtonCore::ShowStatePicture() {
    const Picture* source = nullptr;
    const std::vector<Picture>* frames = nullptr;
    switch (state_) {
        case kStateDisabled:
            source = &DisPict;
            frames = &disFrames_;
            break;
        case kStateDown:
            source = &DownPict;
            frames = &downFrames_;
            break;
        case kStateOver:
            source = &OverPict;
            frames = &overFrames_;
            break;
        case kStateUp:
            source = &UpPict;
            frames = &upFrames_;
            break;
        default:
            return;
    }
    // A frame list is either empty or FramesCount long, and the frame counter
    // stays below that.
    SetPicture(frames->empty() ? *source : (*frames)[frame_]);
}

void ButtonCore::Tick() {
    // Set first: a box reporting a bad strip runs its own event loop, and the
    // ticks it lets through must not split again.
    if (!prepared_) {
        prepared_ = true;
        Preprocess(OverPict, overFrames_);
        Preprocess(DownPict, downFrames_);
        Preprocess(UpPict, upFrames_);
        Preprocess(DisPict, disFrames_);
    }
    ShowStatePicture();
    // The frame is shown before the counter moves, so the first tick after a reset shows frame 0;
    // the counter wraps at FramesCount.
    frame_ = (frame_ + 1) % framesCount_;
}

void ButtonCore::Press() {
    if (!enabled_) return;
    state_ = kStateDown;
    ShowStatePicture();
    pressed_ = true;
}

bool ButtonCore::Release(bool leftButton, bool overControl) {
    // A left-button release on an enabled button always returns it to up, but counts as a click
    // only when the pointer is still over the control.
    const bool click = leftButton && enabled_;
    if (click) {
        state_ = kStateUp;
        ShowStatePicture();
    }
    pressed_ = false;
    return click && overControl;
}

void ButtonCore::Enter() {
    // While the button is held, hover changes are ignored, so the down picture stays until
    // Release.
    if (!enabled_ || pressed_) return;
    state_ = kStateOver;
    ShowStatePicture();
}

void ButtonCore::Leave() {
    if (!enabled_ || pressed_) return;
    state_ = kStateUp;
    ShowStatePicture();
}

}  // namespace korv
