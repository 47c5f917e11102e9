/*
 * Keeps the registered decoder in one atomic pointer, so registering and decoding need no lock.
 * DecodePng loads it once and returns nothing without one. It also rejects pictures whose pixel
 * count differs from width times height.
 */
#include "PngDecoder.h"

#include <atomic>

namespace korv {

namespace {
std::atomic<PngDecodeFn> decoder{nullptr};
}

void SetPngDecoder(PngDecodeFn fn) {
    decoder.store(fn);
}

PngDecodeFn CurrentPngDecoder() {
    return decoder.load();
}

std::optional<Picture> DecodePng(const void* data, size_t size) {
    const PngDecodeFn fn = decoder.load();
    if (!fn) return std::nullopt;
    std::optional<Picture> picture = fn(data, size);
    // A decoder's picture must hold what its size says.
    if (picture && picture->pixels.size() !=
                       static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height)) {
        return std::nullopt;
    }
    return picture;
}

}  // namespace korv
