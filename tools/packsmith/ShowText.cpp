/*
 * Formats packsmith's messages: quotes text with its controls escaped, writes counts with a
 * singular or plural noun, and pads table columns with spaces.
 */
#include "tools/packsmith/ShowText.h"

#include "platform/Text.h"

namespace packsmith {

bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

std::string Quoted(std::u16string_view text) {
    std::string out = "\"";
    for (const char c : korv::EscapeControls(text)) {
        if (c == '"') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

std::string Count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Bytes(size_t n) {
    return Count(n, "byte", "bytes");
}

// Width is counted in bytes, so multibyte UTF-8 text comes out short, and text that is already as
// wide or wider is returned whole, never cut.
std::string Padded(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

}  // namespace packsmith
