#pragma once
// The skin's progress bar without a toolkit: its geometry and its composition
// over plain pictures. A background, the bar revealed over it from one side, a
// peak picture riding the bar's end and a decoration on top.

#include <cstdint>

#include "skincore/Picture.h"

namespace korv {

enum TALProgressDirection : int {
    pdLeftToRight = 0,
    pdRightToLeft = 1,
    pdBottomToTop = 2,
    pdTopToBottom = 3,
};

// How much of size a bar from min to max covers at position: 0 up to size.
int64_t BarLength(int64_t position, int64_t min, int64_t max, int size);

struct ProgressLayout {
    bool bar = false;   // some of the bar shows
    Rect revealed;      // the part of the bar picture that shows
    bool peak = false;  // the peak is drawn (the bar is neither empty nor full)
    Rect peakRect;      // where, scaled to it
};

class ProgressComposer {
  public:
    ProgressComposer();

    // Bar and Background are kept without their alpha; Peak and Decoration are
    // drawn with it. The background also gives the control its size.
    void SetBar(const Picture& bar);
    const Picture& Bar() const { return bar_; }
    void SetBackground(const Picture& background);
    const Picture& Background() const { return background_; }
    void SetPeak(const Picture& peak);
    const Picture& Peak() const { return peak_; }
    void SetDecoration(const Picture& decoration);
    const Picture& Decoration() const { return decoration_; }

    int peakOffsetX = 0;
    int peakOffsetY = 0;
    int decorationOffsetX = 0;
    int decorationOffsetY = 0;
    int64_t min = 0;
    int64_t max = 100;
    int64_t position = 0;
    // A value outside the four named ones fills from the bottom.
    TALProgressDirection direction = pdLeftToRight;

    // The control's size; a new bar is 200 x 20.
    void SetSize(int width, int height);
    int Width() const { return width_; }
    int Height() const { return height_; }

    ProgressLayout Layout() const;
    // The control's picture, opaque, composed anew from a black ground.
    Picture Compose() const;

  private:
    Picture bar_;
    Picture background_;
    Picture peak_;
    Picture decoration_;
    int width_ = 200;
    int height_ = 20;
};

}  // namespace korv
