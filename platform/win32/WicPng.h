#pragma once
// PNG pictures decoded by the system's Windows Imaging Component, for the
// skin core.

#include <cstddef>
#include <optional>

#include "skincore/Picture.h"
#include "skincore/PngDecoder.h"

namespace korv::win32 {

// A PNG file's first frame as 0xAARRGGBB straight alpha; none for anything
// that is not a whole PNG. Any thread: COM is initialised for the call when
// the thread has none.
std::optional<Picture> DecodePngWithWic(const void* data, size_t size);

// The skin core's PNG decoder from now on. Inline, so that this library does
// not link the core: the front end that calls it does.
inline void InstallWicPngDecoder() {
    SetPngDecoder(&DecodePngWithWic);
}

}  // namespace korv::win32
