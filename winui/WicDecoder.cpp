/*
 * Adapts the Windows imaging PNG decoder to the skin core's Picture by moving its pixel buffer
 * across, and registers it as the process's decoder; a failed decode gives an empty optional.
 */
#include "winui/WicDecoder.h"

#include <utility>

#include "platform/win32/WicPng.h"
#include "skincore/PngDecoder.h"

namespace korv {

namespace {

std::optional<Picture> DecodeWithWic(const void* data, size_t size) {
    std::optional<win32::WicPicture> decoded = win32::DecodePngWithWic(data, size);
    if (!decoded) return std::nullopt;
    Picture picture;
    picture.width = decoded->width;
    picture.height = decoded->height;
    picture.pixels = std::move(decoded->pixels);
    return picture;
}

}  // namespace

void InstallWicPngDecoder() {
    SetPngDecoder(&DecodeWithWic);
}

}  // namespace korv
