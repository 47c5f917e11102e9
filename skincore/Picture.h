#pragma once
// A picture as plain memory: 8-bit straight-alpha ARGB pixels, row-major. The
// skin's composition works on these on every platform; each front end turns
// them into its own bitmaps in one place.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korv {

// (left, top, right, bottom); right and bottom lie outside, as in a TRect.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Empty() const { return right <= left || bottom <= top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    Rect Intersected(const Rect& other) const;
    bool operator==(const Rect&) const = default;
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xAARRGGBB, straight alpha

    Picture() = default;
    Picture(int width, int height, uint32_t fill = 0);

    uint32_t At(int x, int y) const { return pixels[Index(x, y)]; }
    uint32_t& At(int x, int y) { return pixels[Index(x, y)]; }
    bool Empty() const { return width <= 0 || height <= 0; }
    Rect Bounds() const { return {0, 0, width, height}; }
    bool operator==(const Picture&) const = default;

  private:
    size_t Index(int x, int y) const {
        return static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
    }
};

constexpr uint32_t Alpha(uint32_t pixel) {
    return pixel >> 24;
}
constexpr uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Each colour byte c becomes c * a / 255 rounded to the nearest integer, as
// MulDiv does: what a layered window blends.
Picture Premultiplied(const Picture& picture);

// The colour values as stored, every alpha 255 (not blended against anything).
Picture Opaque(const Picture& picture);

// Source-over of src's straight-alpha pixels onto dst with src's top-left at
// (x, y); what falls outside dst is dropped.
void DrawOver(Picture& dst, const Picture& src, int x, int y);

// src drawn over dst into the rectangle to, scaled to its size by nearest
// pixel, then blended as DrawOver does.
void DrawScaledOver(Picture& dst, const Picture& src, const Rect& to);

// A plain copy of src's pixels inside area to the same place of dst.
void CopyRect(Picture& dst, const Picture& src, const Rect& area);

// The part of picture inside area (clipped to the picture).
Picture Crop(const Picture& picture, const Rect& area);

// Some pixel has an alpha below 255: PNG pictures with an alpha channel that
// the class library counts as partially transparent.
bool PartiallyTransparent(const Picture& picture);

}  // namespace korv
