#pragma once
// PNG pictures decoded by the system's Windows Imaging Component.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace korv::win32 {

struct WicPicture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xAARRGGBB, straight alpha, row by row
};

// A PNG file's first frame; none for anything that is not a whole PNG. Any
// thread: COM is initialised for the call when the thread has none.
std::optional<WicPicture> DecodePngWithWic(const void* data, size_t size);

}  // namespace korv::win32
