// Little-endian integers at unaligned addresses: reading, writing, appending.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/LittleEndian.h"

namespace korv::test {
namespace {

// Eight bytes at an odd address, so that every access is unaligned, between
// guard bytes that must stay as they are.
struct Unaligned {
    // The 'G' guard bytes on either side are checked after each write, so any write outside the
    // eight bytes shows up.
    char bytes[1 + 8 + 1] = {'G', 0, 0, 0, 0, 0, 0, 0, 0, 'G'};
    char* At() { return bytes + 1; }
};

// The first byte is always the lowest, so 01 02 reads as 0x0201. In the 64-bit read, F8 ends up as
// the top byte.
TEST(LittleEndian, ReadsLowByteFirst) {
    Unaligned u;
    const std::string pattern("\x01\x02\x03\x04\x05\x06\x07\xF8", 8);
    pattern.copy(u.At(), pattern.size());
    EXPECT_EQ(ReadLE16(u.At()), 0x0201u);
    EXPECT_EQ(ReadLE32(u.At()), 0x04030201u);
    EXPECT_EQ(ReadLE64(u.At()), 0xF807060504030201u);
}

// Each case writes at the unaligned address, appends to a string that already holds "x", then
// reads the value back. The written bytes must match low byte first. The rest of the eight bytes
// must stay zero and both guards must be untouched.
TEST(LittleEndian, WritesAndAppendsLowByteFirst) {
    struct Case {
        int width;
        uint64_t value;
        std::string bytes;
    };
    // Each width gets a mixed value and the all-ones or all-zero extreme. For example, 0x80000001
    // is stored as 01 00 00 80.
    const Case cases[] = {
        {16, 0xBEEF, std::string("\xEF\xBE", 2)},
        {16, 0, std::string(2, '\0')},
        {32, 0x80000001, std::string("\x01\x00\x00\x80", 4)},
        {32, 0xFFFFFFFF, std::string(4, '\xFF')},
        {64, 0x0123456789ABCDEF, std::string("\xEF\xCD\xAB\x89\x67\x45\x23\x01", 8)},
        {64, UINT64_MAX, std::string(8, '\xFF')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " bits, " << std::hex << c.value);
        Unaligned u;
        std::string appended = "x";
        uint64_t back = 0;
        switch (c.width) {
            case 16:
                WriteLE16(u.At(), static_cast<uint16_t>(c.value));
                AppendLE16(appended, static_cast<uint16_t>(c.value));
                back = ReadLE16(u.At());
                break;
            case 32:
                WriteLE32(u.At(), static_cast<uint32_t>(c.value));
                AppendLE32(appended, static_cast<uint32_t>(c.value));
                back = ReadLE32(u.At());
                break;
            // Only 16, 32 and 64 appear in the cases, so default stands for 64.
            default:
                WriteLE64(u.At(), c.value);
                AppendLE64(appended, c.value);
                back = ReadLE64(u.At());
        }
        EXPECT_EQ(std::string(u.At(), c.bytes.size()), c.bytes);
        EXPECT_EQ(u.bytes[0], 'G');
        EXPECT_EQ(std::string(u.At() + c.bytes.size(), 8 - c.bytes.size()),
                  std::string(8 - c.bytes.size(), '\0'));
        EXPECT_EQ(u.bytes[9], 'G');
        // Appending must add after the existing "x", not replace it.
        EXPECT_EQ(appended, std::string("x").append(c.bytes));
        EXPECT_EQ(back, c.value);
    }
}

}  // namespace
}  // namespace korv::test
