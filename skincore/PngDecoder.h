#pragma once
// PNG decoding behind one function, so that the skin core needs no image
// library: each front end registers its platform's reader at start-up (Qt's on
// Linux, WIC on Windows).

#include <cstddef>
#include <optional>

#include "skincore/Picture.h"

namespace korv {

// Decodes one PNG datastream from data (bytes after its IEND are ignored) into
// 8-bit straight ARGB; nothing for bytes that do not decode.
using PngDecodeFn = std::optional<Picture> (*)(const void* data, size_t size);

void SetPngDecoder(PngDecodeFn decoder);
PngDecodeFn CurrentPngDecoder();

// Nothing when no decoder is registered or the bytes do not decode.
std::optional<Picture> DecodePng(const void* data, size_t size);

}  // namespace korv
