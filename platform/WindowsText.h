#pragma once
// UTF-8 <-> the wide text of the Windows API (Windows builds only): every
// path and text the program hands to a W call goes through here.

#include <filesystem>
#include <string>
#include <string_view>

#include "Text.h"

namespace korv {

inline std::wstring WideText(std::string_view utf8) {
    const UnicodeString u = Utf8ToUtf16(utf8);
    return std::wstring(u.begin(), u.end());
}

inline std::string TextFromWide(std::wstring_view wide) {
    return Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

inline std::string PathToUtf8(const std::filesystem::path& path) {
    return TextFromWide(path.native());
}

}  // namespace korv
