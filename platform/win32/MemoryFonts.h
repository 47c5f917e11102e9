#pragma once
// Fonts from the launcher's resources, registered for this process only.

#include <cstddef>
#include <optional>
#include <string>

namespace korv::win32 {

// AddFontMemResourceEx of the bytes; the font stays for the life of the
// process. None when the system refuses them. Otherwise the family name the
// file declares (what CreateFontW matches as the face name; platform/FontNames.h),
// empty when the file declares none that can be read.
std::optional<std::u16string> AddFontFromMemory(const void* data, size_t size);

}  // namespace korv::win32
