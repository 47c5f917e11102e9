#include "Misc.h"

#include "Units/Md5.h"

namespace korv {

std::string DesktopId(std::string_view folder) {
    // "/games/korvessa/" and "/games/korvessa" are one folder.
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    return std::string(kDesktopId) + "-" + DigestToHex(Md5Of(folder)).substr(0, 12);
}

bool IsSafeLinkName(const UnicodeString& name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    // Both separators on every system, as every check of a path here does.
    for (char16_t c : name) {
        if (c == u'/' || c == u'\\' || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

}  // namespace korv
