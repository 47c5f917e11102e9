/*
 * Converts between UTF-8 and UTF-16, checks UTF-8, handles path text and makes text printable by
 * escaping controls and invisible marks. DecodeUtf8 and DecodeUtf16 turn units into code points,
 * and AppendUtf8 and AppendUtf16 turn them back. The public functions loop over their input with
 * these, putting U+FFFD, or in EscapeControls a \x escape of the byte, where a unit cannot decode.
 */
#include "Text.h"

namespace korv {

namespace {

// A code point above U+FFFF becomes a pair: U+1F600 minus 0x10000 is 0xF600, giving 0xD800 + 0x3D
// = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
void AppendUtf16(UnicodeString& out, char32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

// Uses 1 to 4 bytes by range, e.g. U+00E9 becomes 0xC3 0xA9; callers pass at most U+10FFFF.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The code point of the valid sequence at bytes[i] and its length; length 0
// for an invalid one (overlong, surrogate, past U+10FFFF, cut or stray byte).
size_t DecodeUtf8(std::string_view bytes, size_t i, char32_t& cp) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    cp = b0;
    if (b0 < 0x80) return 1;
    size_t len = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence that would run past the end is cut and fails.
    if (bytes.size() - i < len) return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(bytes[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // min rejects overlong forms: C0 80 decodes to 0, which is below 0x80, so the result is 0.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// The code point at text[i], a surrogate pair joined; i moves to its last unit.
// A lone surrogate comes back as itself.
char32_t DecodeUtf16(std::u16string_view text, size_t& i) {
    // A high surrogate joins only with a following low one; otherwise i stays put and the unit
    // itself is returned.
    const char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
        ++i;
        return 0x10000 + ((cp - 0xD800) << 10) + (text[i] - 0xDC00);
    }
    return cp;
}

// The controls and the invisible marks that reorder or hide the text around
// them; a lone surrogate is no character at all.
bool ShownEscaped(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
           (c >= 0xD800 && c <= 0xDFFF);
}

// Writes the given number of hex digits, most significant first. Callers pass 2 for values below
// 0x80 (0x1B gives "\x1b") and 4 for the escaped code points above, all of which lie below
// U+10000.
void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += prefix;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        out.push_back(kHex[(value >> shift) & 0xF]);
    }
}

// nextIsLineFeed: the character after cp is "\n", which makes a "\r" before it
// part of a line break.
void AppendShown(std::string& out, char32_t cp, bool nextIsLineFeed, LineBreaks lineBreaks) {
    // With Keep, "\n" stays a line break and the "\r" of a "\r\n" pair is dropped, so both end as
    // one "\n"; a lone "\r" is escaped as \x0d.
    if (lineBreaks == LineBreaks::Keep) {
        if (cp == u'\n') {
            out.push_back('\n');
            return;
        }
        if (cp == u'\r' && nextIsLineFeed) return;
    }
    if (!ShownEscaped(cp)) {
        AppendUtf8(out, cp);
    } else if (cp < 0x80) {
        AppendHex(out, "\\x", static_cast<unsigned>(cp), 2);
    } else {
        AppendHex(out, "\\u", static_cast<unsigned>(cp), 4);
    }
}

}  // namespace

size_t Utf8SequenceLength(std::string_view bytes, size_t pos) {
    char32_t cp;
    return DecodeUtf8(bytes, pos, cp);
}

bool IsValidUtf8(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const size_t len = Utf8SequenceLength(bytes, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

// Each byte that starts no valid sequence becomes one U+FFFD, and decoding resumes at the next
// byte.
UnicodeString Utf8ToUtf16(std::string_view bytes) {
    UnicodeString out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        char32_t cp;
        const size_t len = DecodeUtf8(bytes, i, cp);
        if (len == 0) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        AppendUtf16(out, cp);
        i += len;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = DecodeUtf16(text, i);
        // Lone surrogates have no UTF-8 form, so they become U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
        AppendUtf8(out, cp);
    }
    return out;
}

std::string FixPath(std::string_view utf8Path) {
    std::string out(utf8Path);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

std::string FixPath(std::u16string_view path) {
    return FixPath(Utf16ToUtf8(path));
}

UnicodeString FolderPart(std::u16string_view path) {
    // Keeps everything up to and including the last separator: u"a/b.txt" gives u"a/", and a bare
    // name gives empty.
    const auto pos = path.find_last_of(u"\\/");
    if (pos == std::u16string_view::npos) return {};
    return UnicodeString(path.substr(0, pos + 1));
}

bool PathLeavesFolder(std::u16string_view path) {
    // A leading separator, or any colon as in a drive letter, already leaves the folder.
    if (!path.empty() && (path.front() == u'\\' || path.front() == u'/')) return true;
    if (path.find(u':') != std::u16string_view::npos) return true;
    size_t start = 0;
    // Splits on both separators and looks for a ".." segment: u"a/../b" and u"a\\.." return true,
    // while u"a/..b" does not.
    while (start <= path.size()) {
        size_t end = path.find_first_of(u"\\/", start);
        if (end == std::u16string_view::npos) end = path.size();
        if (path.substr(start, end - start) == u"..") return true;
        start = end + 1;
    }
    return false;
}

UnicodeString IntToText(long long value) {
    return U(std::to_string(value));
}

std::string EscapeControls(std::u16string_view text, LineBreaks lineBreaks) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t cp = DecodeUtf16(text, i);
        // The look-ahead uses i after DecodeUtf16 has moved it to the last unit of the code point.
        AppendShown(out, cp, i + 1 < text.size() && text[i + 1] == u'\n', lineBreaks);
    }
    return out;
}

std::string EscapeControls(std::string_view utf8, LineBreaks lineBreaks) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp;
        const size_t len = DecodeUtf8(utf8, i, cp);
        if (len == 0) {
            // The byte itself, so that a name in another encoding can still be found.
            AppendHex(out, "\\x", static_cast<unsigned char>(utf8[i]), 2);
            ++i;
            continue;
        }
        i += len;
        // i already points past the sequence, so utf8[i] is the first byte of the next character.
        AppendShown(out, cp, i < utf8.size() && utf8[i] == '\n', lineBreaks);
    }
    return out;
}

}  // namespace korv
