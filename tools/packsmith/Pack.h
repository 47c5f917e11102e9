#pragma once
// packsmith pack: an image pack resource from PNG files; and the image lists
// ("ID=FILE" arguments, pack.txt lines) that pack and skin share.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ImagePack.h"

namespace packsmith {

struct ImageSource {
    int32_t id = 0;
    std::string path;
    std::string where;  // for messages: "'7=a.png'", "pack.txt line 3"
};

// A decimal 32-bit integer, "-" allowed; nothing else around it.
std::optional<int32_t> ParseImageId(std::string_view text);

// "ID=FILE" arguments. Throws UsageError for a missing "=" or FILE, an id that
// is not a 32-bit integer, or (unless allowDuplicates) an id given twice.
std::vector<ImageSource> ParseImageArgs(const std::vector<std::string>& args, bool allowDuplicates);

// The first id given twice, as a message naming both places; nothing when
// every id is different.
std::optional<std::string> DuplicateId(const std::vector<ImageSource>& sources);

// Reads each file. Throws Failure when one cannot be read or is not a PNG.
std::vector<korv::PackImage> LoadPackImages(const std::vector<ImageSource>& sources);

// The image pack resource for sources (WriteImagePack). Throws Failure as
// LoadPackImages does, and for a pack past 2 GiB.
std::string BuildImagePack(const std::vector<ImageSource>& sources);

// An image pack resource file, read and checked. Throws Failure naming the
// reason when it fails its check.
std::string ReadImagePackFile(const std::string& path);

}  // namespace packsmith
