// The windows' shapes and pictures: the backdrop's picture with per-pixel
// alpha, the foreground cut to its visible controls and painted from the skin
// core's buffers, the drag areas, all at the monitor's scale.
#include "winui/Win32.h"
// windows.h first: the headers below need it.

#include <algorithm>

#include "winui/Dpi.h"
#include "winui/MainWnd.h"
#include "winui/Wine.h"

namespace korv {

namespace {

// Pixels whose alpha is at least half, as a mask: where a window that cannot
// blend is cut instead.
Mask OpaquePart(const Picture& picture) {
    Mask mask(picture.width, picture.height);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        mask.set[i] = Alpha(picture.pixels[i]) >= 128 ? 1 : 0;
    }
    return mask;
}

// The mask without the pixels of the colour key: what a layered window with
// white as its key shows and takes the mouse in.
Mask WithoutKeyColour(Mask mask, const Picture& painted) {
    for (int y = 0; y < mask.height && y < painted.height; ++y) {
        for (int x = 0; x < mask.width && x < painted.width; ++x) {
            if ((painted.At(x, y) & 0xFFFFFFu) == 0xFFFFFFu) mask.Set(x, y, false);
        }
    }
    return mask;
}

// The background picture's fully opaque pixels only. Where it is see-through in
// part (its soft outline), the backdrop beneath shows the same pixel blended
// over the desktop; drawn here over the white ground it would show as a light
// fringe instead, so the ground stays white there and lets the backdrop show.
void DrawOpaquePart(Picture& form, const Picture& picture, int left, int top) {
    for (int y = 0; y < picture.height; ++y) {
        const int fy = top + y;
        if (fy < 0 || fy >= form.height) continue;
        for (int x = 0; x < picture.width; ++x) {
            const int fx = left + x;
            const uint32_t pixel = picture.At(x, y);
            if (fx < 0 || fx >= form.width || Alpha(pixel) != 255) continue;
            form.pixels[static_cast<size_t>(fy) * static_cast<size_t>(form.width) +
                        static_cast<size_t>(fx)] = pixel;
        }
    }
}

void ApplyRegion(HWND window, const Mask& mask) {
    // The window owns the region from here on.
    if (HRGN region = RegionFromRects(mask.Rects())) {
        if (!SetWindowRgn(window, region, TRUE)) DeleteObject(region);
    }
}

}  // namespace

int TMainForm::Px(int value) const {
    return MulDiv(value, static_cast<int>(dpi_), kFormDpi);
}

void TMainForm::SetupBackdrop() {
    const Picture picture = ScaledPicture(backdropPicture_, static_cast<int>(dpi_), kFormDpi);
    SetWindowPos(hwnd_, nullptr, 0, 0, picture.width, picture.height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Wine under X shows a per-pixel-alpha layered window as a black
    // rectangle; there the window is cut to its picture's alpha instead and
    // shows the straight colours, as the Linux build does without a compositor.
    backdropLayered_ = !RunningUnderWine();
    if (!backdropLayered_) {
        backdropPixels_ = Opaque(picture);
        canvas_ = DibSection(backdropPixels_);
        ApplyRegion(hwnd_, OpaquePart(picture));
        InvalidateRect(hwnd_, nullptr, FALSE);
        return;
    }
    backdropPixels_ = Premultiplied(picture);
    SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) | WS_EX_LAYERED);
    DibSection bitmap(backdropPixels_);
    SIZE size{picture.width, picture.height};
    POINT origin{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    HDC screen = GetDC(nullptr);
    backdropUpdated_ = UpdateLayeredWindow(hwnd_, screen, nullptr, &size, bitmap.Dc(), &origin, 0,
                                           &blend, ULW_ALPHA) != FALSE;
    ReleaseDC(nullptr, screen);
    if (backdropUpdated_ && IsWindowVisible(hwnd_)) FirstPaintEnded();
}

void TMainForm::FirstPaintEnded() {
    if (!firstPaintEnded_) return;
    // Cleared first: the call may end the process or paint again.
    auto ended = std::move(firstPaintEnded_);
    firstPaintEnded_ = nullptr;
    ended();
}

korv::Scale TMainForm::Scaling() const {
    return korv::Scale{static_cast<int>(dpi_), static_cast<int>(kFormDpi)};
}

std::vector<ShapeControl> TMainForm::ShapeControls() const {
    std::vector<ShapeControl> list;
    for (const auto& c : controls_) {
        ShapeControl s;
        s.name = c->Name();
        s.className = c->ClassName();
        s.bounds = c->Bounds();
        s.visible = c->IsVisible();
        s.tag = c->TagValue();
        if (const auto* button = dynamic_cast<const TImgBtn*>(c.get())) s.shown = &button->Shown();
        list.push_back(std::move(s));
    }
    return list;
}

void TMainForm::ShapeForeground() {
    region_ = ForegroundRegion(ShapeControls(), form_.clientWidth, form_.clientHeight, Scaling());
    SetWindowPos(hwnd_, nullptr, 0, 0, Px(form_.clientWidth), Px(form_.clientHeight),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    canvasStale_ = true;
    if (keyedByRegion_) {
        // Wine shows a colour-keyed layered window with a region as a black
        // rectangle: there the window is not layered and the key's pixels are
        // cut out of the region instead.
        ComposeForeground();
        ApplyRegion(hwnd_, WithoutKeyColour(region_, canvas_.ToPicture()));
    } else {
        ApplyRegion(hwnd_, region_);
    }
}

void TMainForm::BuildDragMask() {
    FMask = korv::DragMask(ShapeControls(), form_.clientWidth, form_.clientHeight, Scaling());
}

bool TMainForm::HitDragArea(POINT clientPos) const {
    if (IsBackdrop()) return true;
    return FMask.At(clientPos.x, clientPos.y);
}

void TMainForm::DpiChanged(unsigned dpi, const RECT* suggested) {
    if (dpi == 0 || dpi == dpi_) return;
    dpi_ = dpi;
    if (IsBackdrop()) {
        SetupBackdrop();
    } else {
        for (HFONT font : fonts_) DeleteObject(font);
        fonts_.clear();
        fontFaces_.clear();
        ShapeForeground();
        BuildDragMask();
        if (hints_) {
            for (const TLabel* label : {lblStatus, downloadStatus, speedStatus}) {
                HintChanged(*label);
            }
        }
    }
    // The place the system suggests keeps the window under the pointer's
    // monitor; the size is the picture's own.
    if (suggested) {
        SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    InvalidateRect(hwnd_, nullptr, FALSE);
}

void TMainForm::ControlChanged(const TControl& control) {
    if (!hwnd_ || IsBackdrop()) return;
    canvasStale_ = true;
    const Rect b = control.Bounds();
    RECT r{Px(b.left), Px(b.top), Px(b.right), Px(b.bottom)};
    InvalidateRect(hwnd_, &r, FALSE);
}

void TMainForm::HintChanged(const TLabel& label) {
    if (!hwnd_ || IsBackdrop()) return;
    if (!hints_) hints_ = std::make_unique<Tooltip>(hwnd_);
    const Rect b = label.Bounds();
    hints_->Set(reinterpret_cast<UINT_PTR>(&label),
                RECT{Px(b.left), Px(b.top), Px(b.right), Px(b.bottom)}, label.Hint());
}

void TMainForm::ComposeForeground() {
    // The window's own ground is white: the colour key makes whatever no
    // control paints over see-through.
    Picture form(form_.clientWidth, form_.clientHeight, 0xFFFFFFFFu);
    for (const auto& c : controls_) {
        if (!c->IsVisible()) continue;
        const Rect b = c->Bounds();
        if (const auto* image = dynamic_cast<const TImage*>(c.get())) {
            DrawOpaquePart(form, image->GetPicture(), b.left, b.top);
        } else if (const auto* button = dynamic_cast<const TImgBtn*>(c.get())) {
            DrawOver(form, button->Shown(), b.left, b.top);
        } else if (const auto* bar = dynamic_cast<const TALProgressBar*>(c.get())) {
            DrawOver(form, bar->Composed(), b.left, b.top);
        }
    }
    canvas_ = DibSection(ScaledPicture(form, static_cast<int>(dpi_), kFormDpi));
    DrawLabels(canvas_.Dc());
    canvasStale_ = false;
}

Picture TMainForm::ForegroundPixels() {
    if (IsBackdrop()) return backdropPixels_;
    if (canvasStale_) ComposeForeground();
    return canvas_.ToPicture();
}

void TMainForm::Paint(HDC dc) {
    if (!IsBackdrop() && canvasStale_) ComposeForeground();
    if (canvas_.Valid()) {
        BitBlt(dc, 0, 0, canvas_.Width(), canvas_.Height(), canvas_.Dc(), 0, 0, SRCCOPY);
    }
}

}  // namespace korv
