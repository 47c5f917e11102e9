/*
 * Holds the rules for the relative paths that a publish handles. SplitPath cuts a path at each "/"
 * and keeps the empty parts. PathInside turns a path written by an operator into a path inside the
 * folder, or nothing. UnpublishableReason returns the first reason a path cannot be published. Its
 * checks run in a fixed order, so the message names the earliest problem it meets.
 */
#include "tools/packsmith/PublishEntry.h"

#include <algorithm>
#include <optional>

#include "Units/RuntimeFolder.h"
#include "platform/ReplacementFile.h"
#include "platform/Text.h"
#include "tools/packsmith/Publish.h"

namespace packsmith {

// Always returns at least one part: "" gives {""} and "a//b/" gives {"a", "", "b", ""}. The views
// point into path, which must outlive them. At the last part, slash is npos, and substr cuts the
// count down to the rest of the string.
std::vector<std::string_view> SplitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash - start));
        if (slash == std::string_view::npos) return parts;
        start = slash + 1;
    }
}

// Example: "sub\.\game.exe" becomes "sub/./game.exe" and then "sub/game.exe", while "./" gives
// nothing because no part is left.
std::optional<std::string> PathInside(std::string_view path) {
    std::string text(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    // The test runs after the backslashes are replaced, so a leading "\" is refused just as a
    // leading "/" is.
    if (text.empty() || text.front() == '/') return std::nullopt;
    std::string inside;
    for (std::string_view part : SplitPath(text)) {
        // A ".." part refuses the whole path, even "a/../b", which would stay inside the folder.
        if (part == "..") return std::nullopt;
        if (part.empty() || part == ".") continue;
        if (!inside.empty()) inside += '/';
        inside += part;
    }
    if (inside.empty()) return std::nullopt;
    return inside;
}

// Declared in Publish.h; defined here next to the other rules for names.
std::optional<std::string> UnpublishableReason(std::string_view relPath) {
    if (relPath.empty()) return "the path is empty";
    // Only the end of the whole path is tested, so only the last name can carry the suffix.
    if (relPath.ends_with(korv::kPartialSuffix)) {
        return std::string("its name ends with '") + korv::kPartialSuffix +
               "', which the launcher uses for files it is still downloading";
    }
    for (std::string_view part : SplitPath(relPath)) {
        // Empty parts come from a leading, trailing or doubled "/".
        if (part.empty() || part == "." || part == "..") return "the path is not plain";
        if (part.find('\\') != std::string_view::npos) {
            return "its name holds '\\', which the launcher reads as a folder separator";
        }
        if (part.find(':') != std::string_view::npos) {
            return "its name holds ':', which the launcher refuses in paths";
        }
        if (part.find(';') != std::string_view::npos) {
            return "its name holds ';', which separates the names of a download.php batch";
        }
        for (const char c : part) {
            // Only single bytes below 0x20 and DEL are checked here. The bytes 0x80 to 0x9F belong
            // to multibyte sequences and are left to IsValidUtf8.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                return "its name holds a control character, which files.xml cannot carry";
            }
        }
        if (!korv::IsValidUtf8(part)) return "its name is not valid UTF-8, which files.xml needs";
    }
    // The launcher would refuse the whole manifest.
    if (std::string why = korv::ReservedPathReason(korv::Utf8ToUtf16(relPath), {}); !why.empty()) {
        return "the launcher keeps the path for itself: " + why;
    }
    return std::nullopt;
}

}  // namespace packsmith
