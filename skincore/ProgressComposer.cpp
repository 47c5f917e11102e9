#include "ProgressComposer.h"

namespace korv {

namespace {

// (left, top, right, bottom) from 64-bit edges.
Rect Edges(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right),
            static_cast<int>(bottom)};
}

}  // namespace

int64_t BarLength(int64_t position, int64_t min, int64_t max, int size) {
    // The product is taken in 128 bits so that positions near the ends of the
    // 64-bit range neither overflow nor lose precision.
    const __int128 done = static_cast<__int128>(position) - min;
    const __int128 range = static_cast<__int128>(max) - min;
    const __int128 length = done * size / range;
    return length > size ? size : static_cast<int64_t>(length);
}

ProgressComposer::ProgressComposer() = default;

void ProgressComposer::SetBar(const Picture& bar) {
    bar_ = Opaque(bar);
}

void ProgressComposer::SetBackground(const Picture& background) {
    background_ = Opaque(background);
    SetSize(background_.width, background_.height);
}

void ProgressComposer::SetPeak(const Picture& peak) {
    peak_ = peak;
}

void ProgressComposer::SetDecoration(const Picture& decoration) {
    decoration_ = decoration;
}

void ProgressComposer::SetSize(int width, int height) {
    width_ = width < 0 ? 0 : width;
    height_ = height < 0 ? 0 : height;
}

ProgressLayout ProgressComposer::Layout() const {
    ProgressLayout layout;
    if (!(position > min && max > min)) return layout;
    const int64_t w = width_;
    const int64_t h = height_;
    const bool horizontal = direction == pdLeftToRight || direction == pdRightToLeft;
    const int64_t l = BarLength(position, min, max, horizontal ? width_ : height_);
    const int64_t pw = peak_.width;
    const int64_t ph = peak_.height;
    const int64_t px = peakOffsetX;
    const int64_t py = peakOffsetY;
    layout.bar = true;
    switch (direction) {
        case pdLeftToRight:
            layout.revealed = Edges(0, 0, l, h);
            layout.peakRect =
                Edges(l - pw / 2 + px, (h - ph) / 2 + py, l + pw / 2 + px, (ph + h) / 2 + py);
            break;
        case pdRightToLeft:
            layout.revealed = Edges(w - l, 0, w, h);
            layout.peakRect = Edges(w - l - pw / 2 + px, (h - ph) / 2 + py, w - l + pw / 2 + px,
                                    (ph + h) / 2 + py);
            break;
        case pdTopToBottom:
            layout.revealed = Edges(0, 0, w, l);
            layout.peakRect =
                Edges((w - pw) / 2 + px, l - ph / 2 + py, (pw + w) / 2 + px, l + ph / 2 + py);
            break;
        default:
            layout.revealed = Edges(0, h - l, w, h);
            layout.peakRect = Edges((w - pw) / 2 + px, h - l - ph / 2 + py, (pw + w) / 2 + px,
                                    h - l + ph / 2 + py);
            break;
    }
    layout.peak = !peak_.Empty() && position < max;
    return layout;
}

Picture ProgressComposer::Compose() const {
    // The buffer starts black on every paint: what the background does not
    // cover stays black, and where the bar picture is smaller than the part it
    // should reveal, the background shows through.
    Picture buffer(width_, height_, 0xFF000000u);
    CopyRect(buffer, background_, background_.Bounds());
    const ProgressLayout layout = Layout();
    if (layout.bar) CopyRect(buffer, bar_, layout.revealed);
    if (layout.peak) DrawScaledOver(buffer, peak_, layout.peakRect);
    if (!decoration_.Empty()) DrawOver(buffer, decoration_, decorationOffsetX, decorationOffsetY);
    // Nothing shows through the control.
    return Opaque(buffer);
}

}  // namespace korv
