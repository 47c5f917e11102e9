// Text made safe for a terminal; strict UTF-8 validity, and that the converter
// agrees with it.
#include <gtest/gtest.h>

#include <string>

#include "platform/Text.h"

namespace korv::test {
namespace {

TEST(EscapeControls, ControlCharactersAreShownNotObeyed) {
    const struct {
        std::string text;
        std::string oneLine;  // LineBreaks::Escape
        std::string lines;    // LineBreaks::Keep
    } cases[] = {
        {"Downloading data\\ui\\a.pak", "Downloading data\\ui\\a.pak",
         "Downloading data\\ui\\a.pak"},
        {"a\x1b[2Jb", "a\\x1b[2Jb", "a\\x1b[2Jb"},
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07", "\\x1b]0;title\\x07"},
        {std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
        {"50%\rdone", "50%\\x0ddone", "50%\\x0ddone"},
        {"a\tb", "a\\x09b", "a\\x09b"},
        {"a\x1f\x7f", "a\\x1f\\x7f", "a\\x1f\\x7f"},
        {" ~", " ~", " ~"},
        {"one\ntwo", "one\\x0atwo", "one\ntwo"},
        {"one\r\ntwo\r\n", "one\\x0d\\x0atwo\\x0d\\x0a", "one\ntwo\n"},
        {"one\r\r\ntwo\n\r", "one\\x0d\\x0d\\x0atwo\\x0a\\x0d", "one\\x0d\ntwo\n\\x0d"},
        // C1: U+009B is a one-character CSI, U+0085 a line break to some terminals.
        {"x\xc2\x9b"
         "2J",
         "x\\u009b2J", "x\\u009b2J"},
        {"\xc2\x80\xc2\x85\xc2\x9f", "\\u0080\\u0085\\u009f", "\\u0080\\u0085\\u009f"},
        // Printable neighbours and other scripts pass.
        {"\xc2\xa0\xc3\xa4\xe6\x96\x87\xf0\x9f\x98\x80",
         "\xc2\xa0\xc3\xa4\xe6\x96\x87\xf0\x9f\x98\x80",
         "\xc2\xa0\xc3\xa4\xe6\x96\x87\xf0\x9f\x98\x80"},
        // Marks that reorder or hide text: "gnp.exe" behind U+202E reads "exe.png".
        {"\xe2\x80\xaegnp.exe", "\\u202egnp.exe", "\\u202egnp.exe"},
        {"a\xe2\x80\x8b\xe2\x80\x8f\xe2\x81\xa6\xe2\x81\xa9"
         "b",
         "a\\u200b\\u200f\\u2066\\u2069b", "a\\u200b\\u200f\\u2066\\u2069b"},
        // Bytes that are no character (a lone 0x9B would be CSI to some
        // terminals) are shown as themselves, so a name in another encoding
        // can still be found.
        {"a\x9b"
         "b",
         "a\\x9bb", "a\\x9bb"},
        {"la\xe9tin1\xc3", "la\\xe9tin1\\xc3", "la\\xe9tin1\\xc3"},
        {"\xed\xa0\x80\xc0\x80", "\\xed\\xa0\\x80\\xc0\\x80", "\\xed\\xa0\\x80\\xc0\\x80"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeControls(c.text), c.oneLine) << c.text;
        EXPECT_EQ(EscapeControls(c.text, LineBreaks::Keep), c.lines) << c.text;
        if (IsValidUtf8(c.text)) {
            EXPECT_EQ(EscapeControls(Utf8ToUtf16(c.text), LineBreaks::Keep), c.lines) << c.text;
        }
        // What was escaped stays as it is: messages may pass through twice.
        EXPECT_EQ(EscapeControls(c.oneLine), c.oneLine) << c.text;
        EXPECT_EQ(EscapeControls(c.lines, LineBreaks::Keep), c.lines) << c.text;
    }
}

TEST(EscapeControls, LoneSurrogatesAreShownNotReplaced) {
    EXPECT_EQ(EscapeControls(std::u16string_view(u"a\xD800"
                                                 u"b\xDFFF")),
              "a\\ud800b\\udfff");
    EXPECT_EQ(EscapeControls(std::u16string_view(u"\xDC00\xD800")), "\\udc00\\ud800");
    EXPECT_EQ(EscapeControls(std::u16string_view(u"\U0001F600")), "\xf0\x9f\x98\x80");
}

struct Utf8Case {
    const char* what;
    std::string bytes;
    bool valid;
};

const Utf8Case kUtf8Cases[] = {
    {"empty", "", true},
    {"ASCII", "plain.txt", true},
    {"NUL inside", std::string("a\0b", 3), true},
    {"U+0080, first of two bytes", "\xC2\x80", true},
    {"U+07FF, last of two bytes", "\xDF\xBF", true},
    {"U+0800, first of three bytes", "\xE0\xA0\x80", true},
    {"U+D7FF, below the surrogates", "\xED\x9F\xBF", true},
    {"U+E000, above the surrogates", "\xEE\x80\x80", true},
    {"U+FFFF", "\xEF\xBF\xBF", true},
    {"U+10000, first of four bytes", "\xF0\x90\x80\x80", true},
    {"U+10FFFF, the last code point", "\xF4\x8F\xBF\xBF", true},
    {"mixed", "a\xC3\xA4\xE6\x96\x87\xF0\x9F\x98\x80z", true},
    {"lone continuation byte", "\x80", false},
    {"continuation after a complete sequence", "\xE2\x82\xAC\x80", false},
    {"overlong NUL", "\xC0\x80", false},
    {"overlong two bytes", "\xC1\xBF", false},
    {"overlong three bytes", "\xE0\x9F\xBF", false},
    {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
    {"surrogate U+D800", "\xED\xA0\x80", false},
    {"surrogate U+DFFF", "\xED\xBF\xBF", false},
    {"encoded surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", false},
    {"U+110000", "\xF4\x90\x80\x80", false},
    {"lead byte F5", "\xF5\x80\x80\x80", false},
    {"five-byte form", "\xF8\x88\x80\x80\x80", false},
    {"byte FF", "a\xFF", false},
    {"two-byte sequence cut at the end", "abc\xC3", false},
    {"three-byte sequence cut at the end", "\xE2\x82", false},
    {"four-byte sequence cut at the end", "\xF0\x9F\x98", false},
    {"ASCII where a continuation belongs", "\xC3(", false},
    {"lead byte where a continuation belongs", "\xE2\xC3\xA4", false},
};

TEST(Utf8Validity, Table) {
    for (const Utf8Case& c : kUtf8Cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid);
        // The converter reads by the same rule: valid text survives the round
        // trip, invalid text gets a replacement character (no case holds one).
        const UnicodeString text = Utf8ToUtf16(c.bytes);
        if (c.valid) {
            EXPECT_EQ(Utf16ToUtf8(text), c.bytes);
        } else {
            EXPECT_NE(text.find(u'\uFFFD'), UnicodeString::npos);
        }
    }
}

TEST(Utf8Validity, SequenceLengthAtEachPosition) {
    const std::string text = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\x80\xC3";
    struct Case {
        size_t pos;
        size_t length;
    };
    const Case cases[] = {
        {0, 1}, {1, 2}, {2, 0},            // a continuation byte starts nothing
        {3, 3}, {6, 4}, {10, 0}, {11, 0},  // cut at the end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8SequenceLength(text, c.pos), c.length) << "at " << c.pos;
    }
}

}  // namespace
}  // namespace korv::test
