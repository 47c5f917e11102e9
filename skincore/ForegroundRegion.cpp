/*
 * Builds masks of the window's pixels, one byte each, for the foreground shape and its drag areas.
 * ForegroundRegion and DragMask both fill a Mask at form size from the controls' rectangles, and
 * hand it to Scaled as the last step. ForegroundRegion also clears the transparent pixels of
 * buttons. The front end then calls Rects to turn the result into rectangles.
 */
#include "ForegroundRegion.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <utility>

namespace korv {

// Negative sizes become 0, giving an empty mask whose At is always false.
Mask::Mask(int width, int height)
    : width(std::max(width, 0)),
      height(std::max(height, 0)),
      set(static_cast<size_t>(this->width) * static_cast<size_t>(this->height), 0) {}

bool Mask::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    return set[static_cast<size_t>(y) * width + x] != 0;
}

void Mask::Set(int x, int y, bool inside) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    set[static_cast<size_t>(y) * width + x] = inside ? 1 : 0;
}

void Mask::Fill(const Rect& rect, bool inside) {
    const Rect part = rect.Intersected({0, 0, width, height});
    for (int y = part.top; y < part.bottom; ++y) {
        std::fill_n(set.begin() + static_cast<ptrdiff_t>(y) * width + part.left, part.Width(),
                    inside ? 1 : 0);
    }
}

bool Mask::Any() const {
    return std::find(set.begin(), set.end(), 1) != set.end();
}

std::vector<Rect> Mask::Rects() const {
    std::vector<Rect> rects;
    // Rectangles still open at the row above, by their columns.
    std::map<std::pair<int, int>, size_t> open;
    // Each row's runs are matched only against the row just above, because open is replaced by
    // next after every row. Rows 0 and 1 with a run over columns 2 to 5 grow one rect to {2, 0, 5,
    // 2}; a row 2 run over columns 2 to 4 starts a new rect.
    for (int y = 0; y < height; ++y) {
        std::map<std::pair<int, int>, size_t> next;
        for (int x = 0; x < width;) {
            if (!At(x, y)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < width && At(x, y)) ++x;
            const auto above = open.find({start, x});
            if (above != open.end()) {
                rects[above->second].bottom = y + 1;
                next.emplace(above->first, above->second);
            } else {
                next.emplace(std::make_pair(start, x), rects.size());
                rects.push_back({start, y, x, y + 1});
            }
        }
        open = std::move(next);
    }
    std::sort(rects.begin(), rects.end(), [](const Rect& a, const Rect& b) {
        return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
    return rects;
}

Mask Scaled(const Mask& mask, Scale factor) {
    // A non-positive or 1/1 factor returns the mask as it is.
    if (factor.numerator <= 0 || factor.denominator <= 0) return mask;
    if (factor.numerator == factor.denominator) return mask;
    // Sizes scale by truncation, and each output pixel reads the source pixel its index maps back
    // to. At 3/2 a width of 10 becomes 15, and output column 4 reads column 4 * 2 / 3 = 2.
    const auto scale = [&](int v) {
        return static_cast<int>(int64_t{v} * factor.numerator / factor.denominator);
    };
    Mask out(scale(mask.width), scale(mask.height));
    for (int y = 0; y < out.height; ++y) {
        const int sy = static_cast<int>(int64_t{y} * factor.denominator / factor.numerator);
        for (int x = 0; x < out.width; ++x) {
            const int sx = static_cast<int>(int64_t{x} * factor.denominator / factor.numerator);
            if (mask.At(sx, sy)) out.set[static_cast<size_t>(y) * out.width + x] = 1;
        }
    }
    return out;
}

Mask ForegroundRegion(const std::vector<ShapeControl>& controls, int width, int height,
                      Scale scale) {
    Mask region(width, height);
    // The news panel's rectangle, although the panel is hidden.
    for (const ShapeControl& c : controls) {
        if (c.name == "Panel1") region.Fill(c.bounds, true);
    }
    // In the form's order: a pixel one control's transparency removed comes
    // back with a later control's rectangle.
    for (const ShapeControl& c : controls) {
        if (!c.visible || c.name == "background") continue;
        region.Fill(c.bounds, true);
        if (c.className != "TImgBtn" || !c.shown || !PartiallyTransparent(*c.shown)) continue;
        const Picture& p = *c.shown;
        for (int y = 0; y < p.height; ++y) {
            for (int x = 0; x < p.width; ++x) {
                // Picture pixels are placed from the control's top-left; Set ignores any that fall
                // outside the mask.
                if (Alpha(p.At(x, y)) == 0) region.Set(c.bounds.left + x, c.bounds.top + y, false);
            }
        }
    }
    return Scaled(region, scale);
}

Mask DragMask(const std::vector<ShapeControl>& controls, int width, int height, Scale scale) {
    Mask mask(width, height);
    for (const ShapeControl& c : controls) {
        // Only visibility, Tag and class decide here; the pictures play no part.
        if (c.visible && c.tag != 0 && c.className != "TImgBtn") mask.Fill(c.bounds, true);
    }
    return Scaled(mask, scale);
}

}  // namespace korv
