#pragma once
// The skin core's buffers as GDI objects: 32-bit DIB sections and regions. The
// one place where a Picture becomes a Windows bitmap.

#include "winui/Win32.h"
// windows.h first: the headers below need it.

#include <vector>

#include "skincore/Picture.h"

namespace korv {

// A top-down 32-bit DIB section selected into a memory device context of its
// own; pixels as a Picture stores them (0xAARRGGBB is BGRA in memory).
class DibSection {
  public:
    DibSection() = default;
    explicit DibSection(const Picture& picture);
    DibSection(int width, int height);
    ~DibSection();
    DibSection(DibSection&& other) noexcept;
    DibSection& operator=(DibSection&& other) noexcept;
    DibSection(const DibSection&) = delete;
    DibSection& operator=(const DibSection&) = delete;

    bool Valid() const { return bitmap_ != nullptr; }
    HDC Dc() const { return dc_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    uint32_t* Bits() const { return bits_; }
    // The pixels as they are now (GDI writes may have changed them).
    Picture ToPicture() const;

  private:
    void Release();

    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    uint32_t* bits_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

// A region made of the rectangles; null for none. The caller owns it.
HRGN RegionFromRects(const std::vector<Rect>& rects);

// The region's rectangles, as GetRegionData lists them.
std::vector<Rect> RegionRects(HRGN region);

// The picture at size * numerator / denominator, nearest pixel.
Picture ScaledPicture(const Picture& picture, int numerator, int denominator);

}  // namespace korv
