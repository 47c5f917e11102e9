#pragma once
// The skin's image pack: the launcher's pictures carried as one resource,
// RT_RCDATA 1 (kImagePackResource).
//
// Layout of the resource, L bytes:
//
//   [scrambled payload, L-20 bytes][trailer, 20 bytes]
//
//   trailer       the SHA-1 digest of the plain payload, raw, not scrambled
//   payload       byte i is plain byte i XOR trailer byte (i mod 20): the pad is
//                 the trailer repeated from payload byte 0
//
// Plain payload (integers little-endian):
//
//   [PNG][PNG]...[index table]
//
//   PNG           complete PNG datastreams back to back, the first at offset 0;
//                 an image's length is not stored (a PNG decoder stops after IEND)
//   index table   the last N*12 bytes, N entries of
//                   0  i32 Id
//                   4  u32 Aux
//                   8  i32 Offset  of the image, from the start of the payload
//                 The table's first entry is the image at offset 0; every later
//                 entry has a non-zero Offset. N is not stored.
//
// Reading walks back from the end of the payload, 12 bytes at a time, until it
// has read the entry whose Offset is 0. The list comes out in that order (the
// table's last entry first), and a lookup by Id takes the first match in it, so
// of two entries with the same Id the one later in the table wins.
//
// Trust: a resource shorter than its trailer, a digest that does not match, a
// walk that reaches the start of the payload without meeting Offset 0, and an
// entry whose Offset is negative or not inside the payload all fail the check.
// The walk never reads before the payload's first byte.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korv {

inline constexpr uint16_t kImagePackResource = 1;
inline constexpr size_t kImagePackTrailerSize = 20;
inline constexpr size_t kImagePackEntrySize = 12;

struct PackEntry {
    int32_t id = 0;
    uint32_t aux = 0;
    int32_t offset = 0;
};

struct PackImage {
    int32_t id = 0;
    uint32_t aux = 0;
    std::string png;
};

// The resource bytes: the PNGs back to back in the given order, the index table
// in the same order, scrambled, with the SHA-1 trailer. Throws
// std::invalid_argument for an empty list, an image of no bytes (its successor
// would get a second Offset 0) or a payload past 2 GiB.
std::string WriteImagePack(const std::vector<PackImage>& images);

struct OpenedPack {
    std::string payload;             // plain
    std::vector<PackEntry> entries;  // the table's last entry first
};

// Unscrambles and checks a resource. False, with a reason in English, when it
// fails its check; out is then left as it was.
bool OpenImagePack(std::string_view resource, OpenedPack& out, std::string* reason = nullptr);

// The entry an image lookup uses for id (the first match in entries), or nullptr.
const PackEntry* FindPackEntry(const OpenedPack& pack, int32_t id);

// For each of pack.entries, in its order: true when a lookup of its id finds an
// earlier entry instead, so that its image is never shown. One pass, for tables
// of any length.
std::vector<bool> HiddenPackEntries(const OpenedPack& pack);

// The payload from entry's image to the end: the PNG and whatever follows it.
// Empty for an offset outside the payload.
std::string_view PackImageAt(const OpenedPack& pack, const PackEntry& entry);

// Width and height from a PNG's IHDR; false when bytes do not start with a PNG
// signature and IHDR (with its 13 bytes of data, neither size 0 nor past 2^31-1).
bool PngDimensions(std::string_view bytes, uint32_t& width, uint32_t& height);

}  // namespace korv
