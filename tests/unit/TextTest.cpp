// Strict UTF-8 validity, and that the converter agrees with it.
#include <gtest/gtest.h>

#include <string>

#include "platform/Text.h"

namespace korv::test {
namespace {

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
