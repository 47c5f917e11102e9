#include "tools/packsmith/ShowText.h"

#include <cstdio>

#include "platform/Text.h"

namespace packsmith {

bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

std::string Quoted(std::u16string_view text) {
    std::string out = "\"";
    char escape[16];
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        const bool invisible = (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
                               (c >= 0x2066 && c <= 0x2069) || (c >= 0xD800 && c <= 0xDFFF);
        if (c == u'"') {
            out += "\\\"";
        } else if (IsControl(c) || invisible) {
            std::snprintf(escape, sizeof escape, "\\u{%04X}", static_cast<unsigned>(c));
            out += escape;
        } else {
            out += korv::Utf16ToUtf8(text.substr(c >= 0x10000 ? i - 1 : i, c >= 0x10000 ? 2 : 1));
        }
    }
    return out + "\"";
}

std::string Count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Bytes(size_t n) {
    return Count(n, "byte", "bytes");
}

std::string Padded(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

}  // namespace packsmith
