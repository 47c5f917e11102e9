#include "platform/win32/MemoryFonts.h"

#include <windows.h>

#include <limits>

#include "platform/FontNames.h"

namespace korv::win32 {

std::optional<std::u16string> AddFontFromMemory(const void* data, size_t size) {
    if (data == nullptr || size == 0 || size > std::numeric_limits<DWORD>::max()) {
        return std::nullopt;
    }
    DWORD fonts = 0;
    // The system copies the bytes; the handle is never given back, as the
    // launcher's fonts are used until it ends.
    const HANDLE added =
        ::AddFontMemResourceEx(const_cast<void*>(data), static_cast<DWORD>(size), nullptr, &fonts);
    if (added == nullptr) return std::nullopt;
    return FontFamilyName(data, size).value_or(std::u16string());
}

}  // namespace korv::win32
