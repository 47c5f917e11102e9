/*
 * Pixel arithmetic on straight-alpha ARGB pictures: premultiplying, forcing opacity, blending one
 * picture over another at its own size or scaled, copying and cropping. Every drawing routine
 * first clips its area with Rect::Intersected, so callers may pass rectangles that reach past
 * either picture.
 */
#include "Picture.h"

#include <algorithm>

namespace korv {

namespace {

uint32_t Channel(uint32_t pixel, int shift) {
    return (pixel >> shift) & 0xFFu;
}

// c * a / 255, rounded to the nearest integer (MulDiv's rounding).
uint32_t MulDiv255(uint32_t c, uint32_t a) {
    // Adding 127 rounds to nearest: c 200 with a 128 gives (25600 + 127) / 255 = 100.
    return (c * a + 127) / 255;
}

// Straight-alpha source-over of one pixel.
uint32_t Blend(uint32_t dst, uint32_t src) {
    const uint32_t sa = Alpha(src);
    if (sa == 255) return src;
    if (sa == 0) return dst;
    const uint32_t da = Alpha(dst);
    // Result alpha and colours in premultiplied terms, scaled by 255.
    const uint32_t outA255 = sa * 255 + da * (255 - sa);
    if (outA255 == 0) return 0;
    uint32_t out = ((outA255 + 127) / 255) << 24;
    for (int shift : {16, 8, 0}) {
        const uint32_t num = Channel(src, shift) * sa * 255 + Channel(dst, shift) * da * (255 - sa);
        // Adding outA255 / 2 rounds the unpremultiplied colour to the nearest integer.
        out |= ((num + outA255 / 2) / outA255) << shift;
    }
    return out;
}

}  // namespace

// Disjoint rectangles give right below left or bottom below top. Empty reports such a rectangle,
// and it makes the callers' row loops run zero times.
Rect Rect::Intersected(const Rect& other) const {
    return {std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
            std::min(bottom, other.bottom)};
}

Picture::Picture(int width, int height, uint32_t fill)
    : width(std::max(width, 0)),
      height(std::max(height, 0)),
      pixels(static_cast<size_t>(this->width) * static_cast<size_t>(this->height), fill) {}

Picture Premultiplied(const Picture& picture) {
    Picture out = picture;
    for (uint32_t& p : out.pixels) {
        const uint32_t a = Alpha(p);
        p = Argb(a, MulDiv255(Channel(p, 16), a), MulDiv255(Channel(p, 8), a),
                 MulDiv255(Channel(p, 0), a));
    }
    return out;
}

Picture Opaque(const Picture& picture) {
    Picture out = picture;
    for (uint32_t& p : out.pixels) p |= 0xFF000000u;
    return out;
}

void DrawOver(Picture& dst, const Picture& src, int x, int y) {
    const Rect area = Rect{x, y, x + src.width, y + src.height}.Intersected(dst.Bounds());
    for (int row = area.top; row < area.bottom; ++row) {
        for (int col = area.left; col < area.right; ++col) {
            // col - x and row - y map back into src, and they stay inside it because area was
            // clipped to src's placed rectangle.
            dst.At(col, row) = Blend(dst.At(col, row), src.At(col - x, row - y));
        }
    }
}

void DrawScaledOver(Picture& dst, const Picture& src, const Rect& to) {
    if (src.Empty() || to.Empty()) return;
    const Rect area = to.Intersected(dst.Bounds());
    const int64_t w = to.Width();
    const int64_t h = to.Height();
    for (int row = area.top; row < area.bottom; ++row) {
        // The source pixel under the centre of the destination pixel.
        const int sy = static_cast<int>(((2 * (row - to.top) + 1) * int64_t{src.height}) / (2 * h));
        for (int col = area.left; col < area.right; ++col) {
            const int sx =
                static_cast<int>(((2 * (col - to.left) + 1) * int64_t{src.width}) / (2 * w));
            dst.At(col, row) = Blend(dst.At(col, row), src.At(sx, sy));
        }
    }
}

void CopyRect(Picture& dst, const Picture& src, const Rect& area) {
    const Rect part = area.Intersected(dst.Bounds()).Intersected(src.Bounds());
    for (int row = part.top; row < part.bottom; ++row) {
        for (int col = part.left; col < part.right; ++col) dst.At(col, row) = src.At(col, row);
    }
}

Picture Crop(const Picture& picture, const Rect& area) {
    const Rect part = area.Intersected(picture.Bounds());
    if (part.Empty()) return {};
    Picture out(part.Width(), part.Height());
    for (int row = 0; row < out.height; ++row) {
        std::copy_n(
            &picture.pixels[static_cast<size_t>(part.top + row) * picture.width + part.left],
            out.width, &out.pixels[static_cast<size_t>(row) * out.width]);
    }
    return out;
}

bool PartiallyTransparent(const Picture& picture) {
    // An empty picture has no pixels and so does not count as partially transparent.
    return std::any_of(picture.pixels.begin(), picture.pixels.end(),
                       [](uint32_t p) { return Alpha(p) != 255; });
}

}  // namespace korv
