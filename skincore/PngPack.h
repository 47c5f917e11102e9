#pragma once
// The skin's pictures, read from the image pack resource (platform/ImagePack.h)
// and decoded on request through the registered PNG decoder.

#include <cstdint>
#include <optional>

#include "platform/ImagePack.h"
#include "platform/ResourceArchive.h"
#include "skincore/Picture.h"

namespace korv {

class TPngPack {
  public:
    // Loads the resource with that number at once; without one the pack stays
    // empty until Load.
    explicit TPngPack(std::optional<uint16_t> resource = std::nullopt);

    // Replaces the pack with RT_RCDATA resource from the running executable, or
    // from archive. Without a number nothing happens. A resource that is missing
    // or fails its check ends the process (exit code 1, no message): the
    // launcher cannot show its window without its pictures.
    void Load(std::optional<uint16_t> resource);
    void Load(std::optional<uint16_t> resource, const ResourceArchive& archive);

    // Decodes image id into png as 8-bit straight ARGB. Throws Exception for an id
    // the pack does not hold or a picture that does not decode (png is then left
    // as it was).
    void GetImage(int32_t id, Picture& png) const;

  private:
    OpenedPack pack_;
};

}  // namespace korv
