// The image pack resource: writing, reading back, the scrambling pad, the checks
// a damaged or hostile pack fails, and a pack from an independent writer.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "platform/ImagePack.h"
#include "platform/LittleEndian.h"
#include "platform/Sha1.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TinyPng.h"

namespace korv::test {
namespace {

// Turns each digest byte into two lower-case hex digits, high nibble first; 0xA9 becomes "a9".
std::string Hex(const std::array<uint8_t, 20>& digest) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Builds one 12-byte table entry: id, aux and offset, each as a little-endian 32-bit value. Signed
// values are reinterpreted, so an offset of -5 is stored as 0xFFFFFFFB.
std::string Entry(int32_t id, uint32_t aux, int32_t offset) {
    std::string out;
    AppendLE32(out, static_cast<uint32_t>(id));
    AppendLE32(out, aux);
    AppendLE32(out, static_cast<uint32_t>(offset));
    return out;
}

// Any plain payload made into a resource with a correct trailer, so the checks
// past the digest can be reached with hand-made tables.
std::string Sealed(const std::string& plain) {
    // Takes the SHA-1 of the plain bytes, XORs byte i with digest[i % 20], and appends the 20-byte
    // digest as the trailer, the layout the pad test below checks.
    const auto digest = Sha1Of(plain);
    std::string out = plain;
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ digest[i % 20]);
    return out + std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

// Flattens entries into tuples so whole lists can be compared with EXPECT_EQ.
std::vector<std::tuple<int32_t, uint32_t, int32_t>> Triples(const std::vector<PackEntry>& list) {
    std::vector<std::tuple<int32_t, uint32_t, int32_t>> out;
    for (const PackEntry& e : list) out.emplace_back(e.id, e.aux, e.offset);
    return out;
}

TEST(Sha1Test, KnownDigests) {
    EXPECT_EQ(Hex(Sha1Of("")), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Hex(Sha1Of("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // The length 3 keeps the NUL inside the input instead of ending the string at "a".
    EXPECT_EQ(Hex(Sha1Of(std::string("a\0b", 3))), "4a3dec2d1f8245280855c42db0ee4239f917fdb8");
}

// Each pack holds the images back to back, then 12 bytes per entry, then the 20-byte trailer.
// Entries read back in the reverse of writing order, with offsets that are running sums of image
// sizes. For example, red, green and blue read back as 300 at r + g, -2 at r, and 1 at 0.
TEST(ImagePackTest, RoundTrips) {
    const std::string red = SolidPng(3, 2, 0xFF0000FF);
    const std::string green = SolidPng(1, 5, 0x00FF00FF);
    const std::string blue = SolidPng(4, 4, 0x0000FFFF);
    const int32_t r = static_cast<int32_t>(red.size());
    const int32_t g = static_cast<int32_t>(green.size());
    struct Case {
        const char* name;
        std::vector<PackImage> images;
        // The list as read: the table's last entry first.
        std::vector<std::tuple<int32_t, uint32_t, int32_t>> entries;
        // id -> the image a lookup finds (index into images), -1 for none.
        std::vector<std::pair<int32_t, int>> lookups;
    };
    // Lookup pairs give an id and the index of the image it must find. With repeated ids, the one
    // written last wins: in the four-image case, id 5 finds index 3, not 0 or 2.
    const Case cases[] = {
        {"one entry", {{7, 3, red}}, {{7, 3, 0}}, {{7, 0}, {8, -1}, {0, -1}}},
        {"three entries",
         {{1, 0, red}, {-2, 0xFFFFFFFF, green}, {300, 9, blue}},
         {{300, 9, r + g}, {-2, 0xFFFFFFFF, r}, {1, 0, 0}},
         {{1, 0}, {-2, 1}, {300, 2}, {2, -1}}},
        {"the later of two equal ids wins",
         {{5, 1, red}, {6, 0, green}, {5, 2, blue}},
         {{5, 2, r + g}, {6, 0, r}, {5, 1, 0}},
         {{5, 2}, {6, 1}}},
        {"three equal ids among others",
         {{5, 0, red}, {6, 0, green}, {5, 1, blue}, {5, 2, green}},
         {{5, 2, r + g + static_cast<int32_t>(blue.size())}, {5, 1, r + g}, {6, 0, r}, {5, 0, 0}},
         {{5, 3}, {6, 1}}},
        {"the same image bytes twice",
         {{1, 0, red}, {2, 0, red}},
         {{2, 0, r}, {1, 0, 0}},
         {{1, 0}, {2, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string resource = WriteImagePack(c.images);
        OpenedPack pack;
        std::string reason;
        ASSERT_TRUE(OpenImagePack(resource, pack, &reason)) << reason;
        EXPECT_EQ(Triples(pack.entries), c.entries);

        std::string plain;
        for (const PackImage& image : c.images) plain += image.png;
        EXPECT_EQ(pack.payload.substr(0, plain.size()), plain);
        // Only images and entries are in the payload; two images give plain.size() + 24.
        EXPECT_EQ(pack.payload.size(), plain.size() + 12 * c.images.size());
        EXPECT_EQ(resource.size(), pack.payload.size() + 20);

        for (const auto& [id, index] : c.lookups) {
            SCOPED_TRACE(id);
            const PackEntry* found = FindPackEntry(pack, id);
            if (index < 0) {
                EXPECT_EQ(found, nullptr);
                continue;
            }
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->aux, c.images[index].aux);
            const std::string& png = c.images[index].png;
            // Only the image's own length is compared, so this does not fix where the bytes
            // returned by PackImageAt end.
            EXPECT_EQ(PackImageAt(pack, *found).substr(0, png.size()), png);
        }

        // What show marks as hidden is what no lookup reaches.
        const std::vector<bool> hidden = HiddenPackEntries(pack);
        ASSERT_EQ(hidden.size(), pack.entries.size());
        for (size_t i = 0; i < hidden.size(); ++i) {
            const PackEntry& e = pack.entries[i];
            EXPECT_EQ(hidden[i], FindPackEntry(pack, e.id) != &e) << "entry " << i;
        }

        // Reading is repeatable and does not depend on what out held before.
        OpenedPack again;
        // The output starts with stale contents to show that a successful open replaces them
        // rather than adding to them.
        again.entries = {{99, 99, 99}};
        again.payload = "stale";
        ASSERT_TRUE(OpenImagePack(resource, again));
        EXPECT_EQ(Triples(again.entries), Triples(pack.entries));
        EXPECT_EQ(again.payload, pack.payload);
    }
}

TEST(ImagePackTest, PadRepeatsTheTrailerFromByteZero) {
    // 33 image bytes and one 12-byte entry: a 45-byte payload.
    std::string image(33, '\0');
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 7 + 1);
    const std::string resource = WriteImagePack({{0x01020304, 0xA0B0C0D0, image}});
    ASSERT_EQ(resource.size(), 65u);

    const std::string plain = image + Entry(0x01020304, 0xA0B0C0D0, 0);
    const auto digest = Sha1Of(plain);
    // The trailer is the SHA-1 of the plain payload, image plus table, before scrambling.
    EXPECT_EQ(resource.substr(45), std::string(reinterpret_cast<const char*>(digest.data()), 20));
    // The pad index is i % 20, starting again at byte 20 and byte 40; byte 44 is XORed with
    // digest[4].
    const size_t expectedPad[45] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                    15, 16, 17, 18, 19, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                    10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0,  1,  2,  3,  4};
    for (size_t i = 0; i < 45; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(static_cast<uint8_t>(resource[i]),
                  static_cast<uint8_t>(plain[i]) ^ digest[expectedPad[i]]);
    }
}

TEST(ImagePackTest, WriterRefusesWhatCannotBeRead) {
    EXPECT_THROW(WriteImagePack({}), std::invalid_argument);
    // An empty image is refused in any position, the first or the last.
    EXPECT_THROW(WriteImagePack({{1, 0, ""}, {2, 0, "x"}}), std::invalid_argument);
    EXPECT_THROW(WriteImagePack({{1, 0, "x"}, {2, 0, ""}}), std::invalid_argument);
}

TEST(ImagePackTest, DamagedPacksFailTheirCheck) {
    const std::string good = WriteImagePack({{1, 0, "first"}, {2, 0, "second"}});
    std::string wrongTrailer = good;
    wrongTrailer.back() = static_cast<char>(wrongTrailer.back() ^ 1);
    std::string wrongPayload = good;
    // Flipping the top bit of a payload byte leaves the length alone but breaks the SHA-1 check.
    wrongPayload[3] = static_cast<char>(wrongPayload[3] ^ 0x80);
    const std::string bigPayload(100, 'p');

    struct Case {
        const char* name;
        std::string resource;
        const char* reasonPart;
    };
    // Anything under 20 bytes fails before the digest is checked. Sealed cases pass the digest and
    // reach the table walk, which goes back from the payload's end 12 bytes at a time until an
    // entry with offset 0. "ab" plus two entries is 26 bytes, so after two steps only 2 bytes are
    // left, less than one entry. In "offset at the payload's end", the payload is "image" plus two
    // entries, 5 + 24 = 29 bytes, so offset 29 is already outside it.
    const Case cases[] = {
        {"empty", "", "shorter than its 20-byte"},
        {"10 bytes", std::string(10, '\x5a'), "shorter than its 20-byte"},
        {"19 bytes", good.substr(good.size() - 19), "shorter than its 20-byte"},
        {"wrong trailer", wrongTrailer, "SHA-1"},
        {"changed payload", wrongPayload, "SHA-1"},
        {"trailer only: no table", Sealed(""), "no entry for the image at offset 0"},
        {"a table shorter than one entry", Sealed("12345678901"), "no entry"},
        {"no entry at offset 0", Sealed("image" + Entry(1, 0, 3) + Entry(2, 0, 4)), "no entry"},
        {"no entry at offset 0, walk ends mid-entry",
         Sealed("ab" + Entry(1, 0, 1) + Entry(2, 0, 1)), "no entry"},
        {"negative offset", Sealed("image" + Entry(1, 0, 0) + Entry(2, 0, -5)), "offset -5"},
        {"offset at the payload's end", Sealed("image" + Entry(1, 0, 0) + Entry(2, 0, 5 + 24)),
         "outside the 29-byte payload"},
        {"offset past the payload", Sealed(bigPayload + Entry(1, 0, 0) + Entry(2, 0, 0x7FFFFFFF)),
         "offset 2147483647"},
        {"bad entry in the middle of the table",
         Sealed("image" + Entry(1, 0, 0) + Entry(1, 0, 0x40000000) + Entry(2, 0, 1)),
         "offset 1073741824"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenedPack out;
        out.payload = "kept";
        // Prefilled output that each failed open must leave as it was.
        out.entries = {{4, 5, 6}};
        std::string reason;
        EXPECT_FALSE(OpenImagePack(c.resource, out, &reason));
        EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
        EXPECT_EQ(out.payload, "kept");
        EXPECT_EQ(Triples(out.entries), Triples({{4, 5, 6}}));
        // The reason pointer is optional; without it the open fails the same way.
        EXPECT_FALSE(OpenImagePack(c.resource, out));  // no reason asked for
    }

    // The walk stops at the first offset 0 it meets: what lies before it is image data.
    OpenedPack pack;
    // Entry(1, 0, -1) lies before the entry with offset 0, so it counts as image bytes and its
    // negative offset is never checked. Only entries 3 and 2 are listed.
    ASSERT_TRUE(
        OpenImagePack(Sealed("image" + Entry(1, 0, -1) + Entry(2, 0, 0) + Entry(3, 0, 4)), pack));
    EXPECT_EQ(Triples(pack.entries), Triples({{3, 0, 4}, {2, 0, 0}}));
}

// A PNG starts with an 8-byte signature, the IHDR length at bytes 8..11, the type at 12..15, then
// a big-endian width at 16..19 and height at 20..23. Its 13 data bytes end at byte 29, so the
// first 29 bytes are enough and 28 are not.
TEST(ImagePackTest, PngDimensionsReadTheHeader) {
    const std::string png = SolidPng(256, 17);
    std::string zeroWidth = png;
    std::memset(zeroWidth.data() + 16, 0, 4);
    std::string notIhdr = png;
    notIhdr[12] = 'i';
    std::string longIhdr = png;
    // Sets the IHDR length to 14 instead of the 13 the PNG standard fixes.
    longIhdr[11] = 14;
    std::string hugeHeight = png;
    // A top byte of 0x80 puts the height at 2^31 or more.
    hugeHeight[20] = '\x80';
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        uint32_t width, height;
    };
    const Case cases[] = {
        {"solid 256x17", png, true, 256, 17},
        {"solid 1x1", SolidPng(1, 1), true, 1, 1},
        {"header alone", png.substr(0, 29), true, 256, 17},
        {"header cut", png.substr(0, 28), false, 0, 0},
        {"empty", "", false, 0, 0},
        {"not a PNG", "GIF89a" + png.substr(6), false, 0, 0},
        {"zero width", zeroWidth, false, 0, 0},
        {"height past 2^31-1", hugeHeight, false, 0, 0},
        {"other first chunk", notIhdr, false, 0, 0},
        {"IHDR of the wrong length", longIhdr, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Prefilled values that a failed read must leave untouched.
        uint32_t width = 123, height = 456;
        EXPECT_EQ(PngDimensions(c.bytes, width, height), c.ok);
        EXPECT_EQ(width, c.ok ? c.width : 123u);
        EXPECT_EQ(height, c.ok ? c.height : 456u);
    }
}

TEST(ImagePackTest, PackFromAnIndependentWriterOpens) {
    TempDir dir;
    const std::string a = SolidPng(2, 3), b = SolidPng(5, 1, 0xFFFFFFFF), c = SolidPng(7, 7);
    dir.WriteFile("a.png", a);
    dir.WriteFile("b.png", b);
    dir.WriteFile("c.png", c);
    // Each argument pairs an id, with an optional ":aux", with a file. "10=" reads back with aux
    // 0, and the entries come back in reverse argument order.
    const ProcessResult r =
        RunProcess({"python3", KORV_SOURCE_DIR "/tests/tools/make_pack.py", dir.Join("out.pack"),
                    "10=" + dir.Join("a.png"), "-3:4294967295=" + dir.Join("b.png"),
                    "10:7=" + dir.Join("c.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string resource = dir.ReadFile("out.pack");

    OpenedPack pack;
    std::string reason;
    ASSERT_TRUE(OpenImagePack(resource, pack, &reason)) << reason;
    const int32_t sa = static_cast<int32_t>(a.size()), sb = static_cast<int32_t>(b.size());
    EXPECT_EQ(Triples(pack.entries), Triples({{10, 7, sa + sb}, {-3, 0xFFFFFFFF, sa}, {10, 0, 0}}));
    const PackEntry* ten = FindPackEntry(pack, 10);
    ASSERT_NE(ten, nullptr);
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(PngDimensions(PackImageAt(pack, *ten), width, height));
    EXPECT_EQ(width, 7u);
    EXPECT_EQ(height, 7u);

    // The same layout from both writers is the same bytes.
    EXPECT_EQ(resource, WriteImagePack({{10, 0, a}, {-3, 0xFFFFFFFF, b}, {10, 7, c}}));
}

}  // namespace
}  // namespace korv::test
