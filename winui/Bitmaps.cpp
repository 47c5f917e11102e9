/*
 * Moves the skin core's pixels and shapes into GDI and back. A DibSection owns a 32-bit top-down
 * DIB selected into a memory DC of its own, so GDI can draw into it while Bits and ToPicture read
 * the same pixels; it can be moved but not copied. Regions go to and from rectangle lists through
 * RGNDATA buffers, and ScaledPicture resizes by nearest pixel.
 */
#include "winui/Bitmaps.h"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace korv {

DibSection::DibSection(int width, int height) : width_(width), height_(height) {
    // A zero or negative size makes no GDI objects: Valid is false and Bits null, while Width and
    // Height keep the sizes given.
    if (width <= 0 || height <= 0) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down, as a Picture's rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap_) throw std::runtime_error("CreateDIBSection failed");
    bits_ = static_cast<uint32_t*>(bits);
    dc_ = CreateCompatibleDC(nullptr);
    // A constructor that throws runs no destructor, so the bitmap made above is freed here before
    // the throw.
    if (!dc_) {
        Release();
        throw std::runtime_error("CreateCompatibleDC failed");
    }
    // The DC's own default object is kept so Release can put it back.
    previous_ = SelectObject(dc_, bitmap_);
}

DibSection::DibSection(const Picture& picture) : DibSection(picture.width, picture.height) {
    // Copies only when a bitmap was made; the byte count is the picture's pixel count times four.
    if (bits_) {
        std::memcpy(bits_, picture.pixels.data(), picture.pixels.size() * sizeof(uint32_t));
    }
}

DibSection::~DibSection() {
    Release();
}

DibSection::DibSection(DibSection&& other) noexcept {
    *this = std::move(other);
}

DibSection& DibSection::operator=(DibSection&& other) noexcept {
    if (this != &other) {
        Release();
        dc_ = std::exchange(other.dc_, nullptr);
        bitmap_ = std::exchange(other.bitmap_, nullptr);
        previous_ = std::exchange(other.previous_, nullptr);
        bits_ = std::exchange(other.bits_, nullptr);
        width_ = std::exchange(other.width_, 0);
        height_ = std::exchange(other.height_, 0);
    }
    return *this;
}

void DibSection::Release() {
    if (dc_) {
        // The bitmap goes out of the DC before either is deleted, as a bitmap still selected into
        // a DC cannot be deleted.
        SelectObject(dc_, previous_);
        DeleteDC(dc_);
    }
    if (bitmap_) DeleteObject(bitmap_);
    dc_ = nullptr;
    bitmap_ = nullptr;
    bits_ = nullptr;
}

Picture DibSection::ToPicture() const {
    Picture picture(width_, height_);
    if (bits_) {
        // Finishes pending GDI drawing into the section before its bits are read.
        GdiFlush();
        std::memcpy(picture.pixels.data(), bits_, picture.pixels.size() * sizeof(uint32_t));
    }
    return picture;
}

HRGN RegionFromRects(const std::vector<Rect>& rects) {
    std::vector<char> buffer(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
    auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
    data->rdh.dwSize = sizeof(RGNDATAHEADER);
    data->rdh.iType = RDH_RECTANGLES;
    data->rdh.nCount = static_cast<DWORD>(rects.size());
    data->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
    RECT bounds{0, 0, 0, 0};
    auto* out = reinterpret_cast<RECT*>(data->Buffer);
    for (size_t i = 0; i < rects.size(); ++i) {
        out[i] = RECT{rects[i].left, rects[i].top, rects[i].right, rects[i].bottom};
        // UnionRect ignores an empty rectangle, so the all-zero start drops out and bounds becomes
        // exactly the rectangles' union.
        UnionRect(&bounds, &bounds, &out[i]);
    }
    data->rdh.rcBound = bounds;
    return ExtCreateRegion(nullptr, static_cast<DWORD>(buffer.size()), data);
}

std::vector<Rect> RegionRects(HRGN region) {
    std::vector<Rect> rects;
    // A null buffer asks for the size needed; 0 means failure, and the list then stays empty.
    const DWORD size = GetRegionData(region, 0, nullptr);
    if (size == 0) return rects;
    std::vector<char> buffer(size);
    auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
    if (GetRegionData(region, size, data) == 0) return rects;
    const auto* in = reinterpret_cast<const RECT*>(data->Buffer);
    for (DWORD i = 0; i < data->rdh.nCount; ++i) {
        rects.push_back(Rect{in[i].left, in[i].top, in[i].right, in[i].bottom});
    }
    return rects;
}

Picture ScaledPicture(const Picture& picture, int numerator, int denominator) {
    if (numerator == denominator || picture.Empty()) return picture;
    // MulDiv rounds to nearest: 100 by 50 at 3/2 becomes 150 by 75, and target x 149 reads source
    // x 149 * 2 / 3 = 99.
    const int width = MulDiv(picture.width, numerator, denominator);
    const int height = MulDiv(picture.height, numerator, denominator);
    Picture scaled(width, height);
    for (int y = 0; y < height; ++y) {
        const int sy = std::min(picture.height - 1, y * denominator / numerator);
        for (int x = 0; x < width; ++x) {
            const int sx = std::min(picture.width - 1, x * denominator / numerator);
            scaled.At(x, y) = picture.At(sx, sy);
        }
    }
    return scaled;
}

}  // namespace korv
