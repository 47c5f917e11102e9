#pragma once
// The foreground window's shape and its drag areas, computed from the form's
// controls and the pictures they show, as masks of the window's pixels. The
// front ends turn a mask into their window region (Rects()).

#include <cstdint>
#include <string>
#include <vector>

#include "skincore/Picture.h"

namespace korv {

struct Mask {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> set;  // 1 = inside, row-major

    Mask() = default;
    Mask(int width, int height);

    bool At(int x, int y) const;  // false outside the mask
    void Set(int x, int y, bool inside);
    // The rectangle, clipped to the mask.
    void Fill(const Rect& rect, bool inside);
    bool Any() const;
    // The set pixels as rectangles: each row's runs, a run merged with the one
    // right above it when both span the same columns. Ordered by top, then left.
    std::vector<Rect> Rects() const;
    bool operator==(const Mask&) const = default;
};

// A scale factor for the screen's pixels per form pixel (numerator over
// denominator, both positive): 1/1, 2/1, 3/2 ...
struct Scale {
    int numerator = 1;
    int denominator = 1;
};

// mask scaled by factor, each pixel taking its nearest form pixel.
Mask Scaled(const Mask& mask, Scale factor);

// A control as the shape sees it, in the form's order.
struct ShapeControl {
    std::string name;
    std::string className;
    Rect bounds;  // window client coordinates
    bool visible = true;
    int tag = 0;
    // The picture a button shows now; null for other controls.
    const Picture* shown = nullptr;
};

// The foreground's region at form size, then scaled: Panel1's rectangle
// (visible or not), then, in the form's order, each visible control but the
// background; a button whose shown picture is partially transparent loses its
// pixels of alpha 0, which a later control's rectangle adds back.
Mask ForegroundRegion(const std::vector<ShapeControl>& controls, int width, int height,
                      Scale scale = {});

// The drag areas: the rectangles of the visible controls with a non-zero Tag
// that are not buttons (TImgBtn).
Mask DragMask(const std::vector<ShapeControl>& controls, int width, int height, Scale scale = {});

}  // namespace korv
