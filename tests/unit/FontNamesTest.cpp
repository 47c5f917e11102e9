// The family name a font file declares: the embedded text font, hand-made
// fonts that rank their names, and damaged copies that must give no name.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/FontNames.h"

namespace korv::test {
namespace {

std::string ReadWhole(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::string& EmbeddedFont() {
    static const std::string bytes = ReadWhole(KORV_TEXT_FONT);
    return bytes;
}

void PutU16(std::string& s, size_t at, uint16_t v) {
    s[at] = static_cast<char>(v >> 8);
    s[at + 1] = static_cast<char>(v);
}

void PutU32(std::string& s, size_t at, uint32_t v) {
    PutU16(s, at, static_cast<uint16_t>(v >> 16));
    PutU16(s, at + 2, static_cast<uint16_t>(v));
}

void AppendU16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v >> 8));
    s.push_back(static_cast<char>(v));
}

struct NameRecord {
    uint16_t platform, encoding, language, id;
    std::string bytes;  // as stored
};

std::string Utf16Be(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) AppendU16(out, c);
    return out;
}

// A font with a table directory of one "name" table and nothing else, which
// is all the reader looks at.
std::string MakeFont(const std::vector<NameRecord>& records) {
    std::string name;
    AppendU16(name, 0);
    AppendU16(name, static_cast<uint16_t>(records.size()));
    AppendU16(name, static_cast<uint16_t>(6 + 12 * records.size()));
    std::string storage;
    for (const NameRecord& r : records) {
        for (uint16_t v :
             {r.platform, r.encoding, r.language, r.id, static_cast<uint16_t>(r.bytes.size()),
              static_cast<uint16_t>(storage.size())}) {
            AppendU16(name, v);
        }
        storage += r.bytes;
    }
    name += storage;
    std::string font(12 + 16, '\0');
    PutU32(font, 0, 0x00010000);
    PutU16(font, 4, 1);
    font.replace(12, 4, "name");
    PutU32(font, 20, static_cast<uint32_t>(font.size()));
    PutU32(font, 24, static_cast<uint32_t>(name.size()));
    return font + name;
}

// The name table's place in a font made by MakeFont.
constexpr size_t kNameTable = 28;

std::optional<std::u16string> Family(const std::string& font) {
    return FontFamilyName(font.data(), font.size());
}

TEST(FontNames, TheEmbeddedFontIsDejaVuSans) {
    ASSERT_FALSE(EmbeddedFont().empty()) << KORV_TEXT_FONT;
    // Its subfamily "Bold" is a style of that family, not a family of its own.
    EXPECT_EQ(Family(EmbeddedFont()), u"DejaVu Sans");
}

TEST(FontNames, PicksTheWindowsFamilyName) {
    const NameRecord macFamily{1, 0, 0, 1, "Mac Family"};
    const NameRecord german{3, 1, 0x0407, 1, Utf16Be(u"Deutsch")};
    const NameRecord english{3, 1, 0x0409, 1, Utf16Be(u"English \u00c9")};
    const NameRecord typographic{3, 1, 0x0409, 16, Utf16Be(u"Typographic")};
    const NameRecord unicode{0, 3, 0, 1, Utf16Be(u"Unicode")};
    const NameRecord symbol{3, 0, 0x0409, 1, Utf16Be(u"Symbols")};
    struct Case {
        const char* what;
        std::vector<NameRecord> records;
        std::optional<std::u16string> family;
    } cases[] = {
        {"US English first", {macFamily, german, english, typographic}, u"English \u00c9"},
        {"any Windows language", {macFamily, german, typographic}, u"Deutsch"},
        {"Windows before Unicode", {unicode, german}, u"Deutsch"},
        {"the Unicode platform's", {macFamily, unicode}, u"Unicode"},
        {"a symbol font's", {symbol}, u"Symbols"},
        {"the typographic name is not the family", {typographic}, std::nullopt},
        {"Mac names are not GDI's", {macFamily}, std::nullopt},
        {"no records", {}, std::nullopt},
        {"an odd length", {{3, 1, 0x409, 1, "\0A\0"}}, std::nullopt},
        {"a damaged record leaves the next one", {{3, 1, 0x409, 1, "\0A\0"}, german}, u"Deutsch"},
        {"ends at the first null",
         {{3, 1, 0x409, 1, Utf16Be(u"Ab") + std::string(2, '\0') + "\0C"}},
         u"Ab"},
        {"an empty name is none", {{3, 1, 0x409, 1, std::string(2, '\0')}}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Family(MakeFont(c.records)), c.family) << c.what;
    }
}

TEST(FontNames, ReadsTheFirstFontOfACollection) {
    const std::string font = MakeFont({{3, 1, 0x409, 1, Utf16Be(u"First")}});
    std::string collection = "ttcf";
    collection += std::string(12, '\0');
    PutU32(collection, 4, 0x00010000);
    PutU32(collection, 8, 1);
    PutU32(collection, 12, 16);
    // The table offsets of a collection count from the file's start.
    std::string inner = font;
    PutU32(inner, 20, static_cast<uint32_t>(16 + kNameTable));
    EXPECT_EQ(Family(collection + inner), u"First");
    // No fonts, or a first font past the end.
    std::string none = collection;
    PutU32(none, 8, 0);
    EXPECT_EQ(Family(none + inner), std::nullopt);
    std::string far = collection;
    PutU32(far, 12, 0xFFFFFFF0);
    EXPECT_EQ(Family(far + inner), std::nullopt);
}

TEST(FontNames, DamagedFieldsGiveNoName) {
    const std::string good = MakeFont({{3, 1, 0x409, 1, Utf16Be(u"Good")}});
    ASSERT_EQ(Family(good), u"Good");
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        bool wide;
    } cases[] = {
        {"table count past the directory", 4, 0xFFFF, false},
        {"table offset past the end", 20, 0xFFFFFFF0, true},
        {"table length past the end", 24, 0xFFFFFFFF, true},
        {"table offset and length wrap around", 20, 0xFFFFFFFF, true},
        {"record count past the table", kNameTable + 2, 0xFFFF, false},
        {"string storage past the table", kNameTable + 4, 0xFFFF, false},
        {"string length past the table", kNameTable + 6 + 8, 0xFFFE, false},
        {"string offset past the table", kNameTable + 6 + 10, 0xFFFE, false},
        {"no name table", 12, 0x68656164 /* "head" */, true},
    };
    for (const Case& c : cases) {
        std::string bad = good;
        if (c.wide) {
            PutU32(bad, c.at, c.value);
        } else {
            PutU16(bad, c.at, static_cast<uint16_t>(c.value));
        }
        EXPECT_EQ(Family(bad), std::nullopt) << c.what;
    }
    EXPECT_EQ(FontFamilyName(nullptr, 100), std::nullopt);
}

// Every cut of the real font: the name is there exactly when its whole name
// table is; nothing is read past the cut (the sanitized build checks that).
TEST(FontNames, EveryCutOfTheEmbeddedFont) {
    const std::string& font = EmbeddedFont();
    ASSERT_FALSE(font.empty());
    // Where the name table ends, from the font's own directory.
    size_t nameEnd = 0;
    const auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(font[at])) << 24 |
               static_cast<uint32_t>(static_cast<uint8_t>(font[at + 1])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(font[at + 2])) << 8 |
               static_cast<uint8_t>(font[at + 3]);
    };
    const size_t tables = static_cast<uint8_t>(font[4]) << 8 | static_cast<uint8_t>(font[5]);
    for (size_t i = 0; i < tables; ++i) {
        if (font.compare(12 + 16 * i, 4, "name") == 0) {
            nameEnd = u32(12 + 16 * i + 8) + u32(12 + 16 * i + 12);
        }
    }
    ASSERT_GT(nameEnd, 0u);
    size_t wrong = 0;
    for (size_t size = 0; size <= font.size(); ++size) {
        // A copy of exactly that size, so reading past it is caught.
        const bool expected = size >= nameEnd;
        std::vector<char> cut;
        if (size + 64 >= nameEnd && size <= nameEnd + 64) {
            cut.assign(font.begin(), font.begin() + static_cast<std::ptrdiff_t>(size));
        }
        const char* data = cut.empty() ? font.data() : cut.data();
        if (FontFamilyName(data, size).has_value() != expected) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
}

}  // namespace
}  // namespace korv::test
