#include "FontNames.h"

#include <cstdint>

namespace korv {

namespace {

constexpr uint16_t kFamilyNameId = 1;
constexpr uint16_t kUnicodePlatform = 0;
constexpr uint16_t kWindowsPlatform = 3;
constexpr uint16_t kWindowsSymbol = 0;
constexpr uint16_t kWindowsBmp = 1;
constexpr uint16_t kWindowsFull = 10;
constexpr uint16_t kUsEnglish = 0x0409;

// A view of the file that answers "no" instead of reading past its end.
class Bytes {
  public:
    Bytes(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}

    bool Has(size_t offset, size_t count) const {
        return offset <= size_ && count <= size_ - offset;
    }
    std::optional<uint16_t> U16(size_t offset) const {
        if (!Has(offset, 2)) return std::nullopt;
        return static_cast<uint16_t>(data_[offset] << 8 | data_[offset + 1]);
    }
    std::optional<uint32_t> U32(size_t offset) const {
        if (!Has(offset, 4)) return std::nullopt;
        return static_cast<uint32_t>(data_[offset]) << 24 |
               static_cast<uint32_t>(data_[offset + 1]) << 16 |
               static_cast<uint32_t>(data_[offset + 2]) << 8 | data_[offset + 3];
    }
    const uint8_t* At(size_t offset) const { return data_ + offset; }

  private:
    const uint8_t* data_;
    size_t size_;
};

constexpr uint32_t Tag(const char (&t)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 8 | static_cast<uint8_t>(t[3]);
}

// Where the font's table directory starts: the file's start, or for a
// collection its first font's.
std::optional<size_t> FontStart(const Bytes& file) {
    const auto version = file.U32(0);
    if (!version) return std::nullopt;
    if (*version != Tag("ttcf")) return 0;
    const auto fonts = file.U32(8);
    if (!fonts || *fonts == 0) return std::nullopt;
    const auto first = file.U32(12);
    if (!first) return std::nullopt;
    return *first;
}

struct Table {
    size_t offset = 0;
    size_t length = 0;
};

std::optional<Table> FindTable(const Bytes& file, size_t font, uint32_t tag) {
    const auto count = file.U16(font + 4);
    // A directory that does not fit is a damaged file, whatever it lists first.
    if (!count || !file.Has(font + 12, size_t{16} * *count)) return std::nullopt;
    for (size_t i = 0; i < *count; ++i) {
        const size_t record = font + 12 + 16 * i;
        const auto recordTag = file.U32(record);
        const auto offset = file.U32(record + 8);
        const auto length = file.U32(record + 12);
        if (!recordTag || !offset || !length) return std::nullopt;
        if (*recordTag != tag) continue;
        if (!file.Has(*offset, *length)) return std::nullopt;
        return Table{*offset, *length};
    }
    return std::nullopt;
}

// Windows records in UTF-16 first (US English before any other language),
// then the Unicode platform's; symbol fonts carry their names in UTF-16 too.
int Rank(uint16_t platform, uint16_t encoding, uint16_t language) {
    if (platform == kWindowsPlatform &&
        (encoding == kWindowsBmp || encoding == kWindowsFull || encoding == kWindowsSymbol)) {
        return language == kUsEnglish ? 3 : 2;
    }
    if (platform == kUnicodePlatform) return 1;
    return 0;
}

}  // namespace

std::optional<std::u16string> FontFamilyName(const void* data, size_t size) {
    if (data == nullptr) return std::nullopt;
    const Bytes file(data, size);
    const auto font = FontStart(file);
    if (!font) return std::nullopt;
    const auto table = FindTable(file, *font, Tag("name"));
    if (!table) return std::nullopt;
    // Reads stay inside the table, not just inside the file.
    const Bytes name(file.At(table->offset), table->length);
    const auto count = name.U16(2);
    const auto storage = name.U16(4);
    if (!count || !storage) return std::nullopt;
    int best = 0;
    size_t bestOffset = 0;
    size_t bestLength = 0;
    for (size_t i = 0; i < *count; ++i) {
        const size_t record = 6 + 12 * static_cast<size_t>(i);
        if (!name.Has(record, 12)) return std::nullopt;
        const uint16_t platform = *name.U16(record);
        const uint16_t encoding = *name.U16(record + 2);
        const uint16_t language = *name.U16(record + 4);
        const uint16_t id = *name.U16(record + 6);
        const uint16_t length = *name.U16(record + 8);
        const size_t offset = size_t{*storage} + *name.U16(record + 10);
        if (id != kFamilyNameId) continue;
        const int rank = Rank(platform, encoding, language);
        // A damaged record is passed over: another one may still be whole.
        if (rank <= best || length == 0 || length % 2 != 0 || !name.Has(offset, length)) continue;
        best = rank;
        bestOffset = offset;
        bestLength = length;
    }
    if (best == 0) return std::nullopt;
    std::u16string family;
    for (size_t at = bestOffset; at < bestOffset + bestLength; at += 2) {
        const char16_t unit = static_cast<char16_t>(*name.U16(at));
        // GDI ends a face name at its first null.
        if (unit == 0) break;
        family.push_back(unit);
    }
    if (family.empty()) return std::nullopt;
    return family;
}

}  // namespace korv
