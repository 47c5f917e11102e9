#include "tools/packsmith/PublishEntry.h"

#include <cstdio>
#include <optional>

#include "platform/ReplacementFile.h"
#include "tools/packsmith/Publish.h"

namespace packsmith {
namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when it is not valid.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80) return 1;
    size_t length = 0;
    uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
        length = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (byte(i + k) & 0x3F);
    }
    static constexpr uint32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string Printable(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = Utf8SequenceLength(text, i);
        if (length == 0 || c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
            ++i;
        } else {
            out.append(text, i, length);
            i += length;
        }
    }
    return out;
}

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

// Declared in Publish.h; defined here for the UTF-8 rule it shares with Printable.
std::optional<std::string> UnpublishableReason(std::string_view relPath) {
    if (relPath.empty()) return "the path is empty";
    if (relPath.ends_with(korv::kPartialSuffix)) {
        return std::string("its name ends with '") + korv::kPartialSuffix +
               "', which the launcher uses for files it is still downloading";
    }
    for (std::string_view part : SplitPath(relPath)) {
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
        for (size_t i = 0; i < part.size();) {
            const unsigned char c = static_cast<unsigned char>(part[i]);
            if (c < 0x20 || c == 0x7F) {
                return "its name holds a control character, which files.xml cannot carry";
            }
            const size_t length = Utf8SequenceLength(part, i);
            if (length == 0) return "its name is not valid UTF-8, which files.xml needs";
            i += length;
        }
    }
    return std::nullopt;
}

}  // namespace packsmith
