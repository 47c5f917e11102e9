#include "PngPack.h"

#include <cstdlib>
#include <string>

#include "platform/Exception.h"
#include "skincore/PngDecoder.h"

namespace korv {

TPngPack::TPngPack(std::optional<uint16_t> resource) {
    Load(resource);
}

void TPngPack::Load(std::optional<uint16_t> resource) {
    if (!resource) return;
    Load(resource, ExecutableArchive());
}

void TPngPack::Load(std::optional<uint16_t> resource, const ResourceArchive& archive) {
    if (!resource) return;
    const std::optional<std::string_view> block = archive.Find(RT_RCDATA, *resource);
    OpenedPack opened;
    if (!block || !OpenImagePack(*block, opened)) std::exit(1);
    pack_ = std::move(opened);
}

void TPngPack::GetImage(int32_t id, Picture& png) const {
    const PackEntry* entry = FindPackEntry(pack_, id);
    if (!entry) throw Exception("No such image!");
    // Lengths are not stored: the decoder gets the rest of the payload and
    // stops at the PNG's IEND chunk.
    const std::string_view bytes = PackImageAt(pack_, *entry);
    std::optional<Picture> decoded = DecodePng(bytes.data(), bytes.size());
    if (!decoded) {
        // The pack's digest only proves it is the one packsmith wrote; a broken
        // picture in it is reported like any other failed load, not shown blank.
        throw Exception("Image " + std::to_string(id) + " of the image pack is not a readable PNG");
    }
    png = std::move(*decoded);
}

}  // namespace korv
