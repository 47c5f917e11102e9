/*
 * Builds and reads image packs. A pack holds the PNG files back to back, then one index entry per
 * image (id, aux and the image's offset, each a 32-bit little-endian value), all XORed with their
 * own SHA-1 digest, which follows as a 20-byte trailer. OpenImagePack removes the pad, checks the
 * digest and reads the index backwards from the end. The remaining functions look up, locate and
 * measure images in the opened pack.
 */
#include "ImagePack.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_set>

#include "LittleEndian.h"
#include "Sha1.h"

namespace korv {

namespace {

// Offsets are stored as int32, so the images and the index together stay within this limit; the
// trailer is not counted.
constexpr size_t kMaxPayload = std::numeric_limits<int32_t>::max();
constexpr char kPngSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
constexpr uint32_t kIhdrLength = 13;
constexpr uint32_t kMaxPngDimension = 0x7FFFFFFF;

// The same pad both ways: XOR with the trailer repeated from byte 0.
void ApplyPad(std::string& payload, const std::array<uint8_t, 20>& trailer) {
    // Byte i is XORed with trailer[i % 20], so byte 45 uses trailer[5]; applying the pad twice
    // restores the bytes.
    for (size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<char>(static_cast<uint8_t>(payload[i]) ^
                                       trailer[i % kImagePackTrailerSize]);
    }
}

uint32_t ReadBE32(const char* p) {
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
}

bool Fail(std::string* reason, std::string text) {
    if (reason) *reason = std::move(text);
    return false;
}

}  // namespace

std::string WriteImagePack(const std::vector<PackImage>& images) {
    if (images.empty()) throw std::invalid_argument("an image pack needs at least one image");
    size_t imageBytes = 0;
    for (const PackImage& image : images) {
        if (image.png.empty()) throw std::invalid_argument("an image in a pack cannot be empty");
        if (image.png.size() > kMaxPayload - imageBytes) {
            throw std::invalid_argument("an image pack cannot exceed 2 GiB");
        }
        imageBytes += image.png.size();
    }
    if (images.size() > (kMaxPayload - imageBytes) / kImagePackEntrySize) {
        throw std::invalid_argument("an image pack cannot exceed 2 GiB");
    }

    std::string payload;
    payload.reserve(imageBytes + images.size() * kImagePackEntrySize + kImagePackTrailerSize);
    for (const PackImage& image : images) payload += image.png;
    // Offsets follow the images' order: images of 100 and 50 bytes get offsets 0 and 100, and the
    // index starts at byte 150. The size checks above keep every offset within int32.
    uint32_t offset = 0;
    for (const PackImage& image : images) {
        AppendLE32(payload, static_cast<uint32_t>(image.id));
        AppendLE32(payload, image.aux);
        AppendLE32(payload, offset);
        offset += static_cast<uint32_t>(image.png.size());
    }
    // The digest is taken over the unpadded payload, and that same digest then pads it.
    const std::array<uint8_t, 20> trailer = Sha1Of(payload);
    ApplyPad(payload, trailer);
    payload.append(reinterpret_cast<const char*>(trailer.data()), trailer.size());
    return payload;
}

bool OpenImagePack(std::string_view resource, OpenedPack& out, std::string* reason) {
    if (resource.size() < kImagePackTrailerSize) {
        return Fail(reason, "the resource is " + std::to_string(resource.size()) +
                                " bytes, shorter than its 20-byte SHA-1 trailer");
    }
    const size_t payloadSize = resource.size() - kImagePackTrailerSize;
    std::array<uint8_t, 20> trailer{};
    std::memcpy(trailer.data(), resource.data() + payloadSize, trailer.size());
    std::string payload(resource.substr(0, payloadSize));
    // A changed byte in either the payload or the trailer makes the recomputed digest differ from
    // the stored one.
    ApplyPad(payload, trailer);
    if (Sha1Of(payload) != trailer) {
        return Fail(reason, "the SHA-1 trailer does not match the payload");
    }

    std::vector<PackEntry> entries;
    // The index has no stored count. Entries are read from the end backwards, last image first,
    // until the entry whose offset is 0, which the first image written has.
    size_t pos = payloadSize;
    for (;;) {
        if (pos < kImagePackEntrySize) {
            return Fail(reason, "the index table has no entry for the image at offset 0 (" +
                                    std::to_string(entries.size()) +
                                    " entries read back to the start)");
        }
        pos -= kImagePackEntrySize;
        const char* e = payload.data() + pos;
        PackEntry entry;
        entry.id = static_cast<int32_t>(ReadLE32(e));
        entry.aux = ReadLE32(e + 4);
        entry.offset = static_cast<int32_t>(ReadLE32(e + 8));
        if (entry.offset < 0 || static_cast<size_t>(entry.offset) >= payloadSize) {
            return Fail(reason, "the entry for id " + std::to_string(entry.id) + " has offset " +
                                    std::to_string(entry.offset) + ", outside the " +
                                    std::to_string(payloadSize) + "-byte payload");
        }
        entries.push_back(entry);
        if (entry.offset == 0) break;
    }
    out.payload = std::move(payload);
    out.entries = std::move(entries);
    return true;
}

// entries is in reverse writing order, so when an id repeats, the image written last is the one
// found.
const PackEntry* FindPackEntry(const OpenedPack& pack, int32_t id) {
    for (const PackEntry& e : pack.entries) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

std::vector<bool> HiddenPackEntries(const OpenedPack& pack) {
    std::vector<bool> hidden;
    hidden.reserve(pack.entries.size());
    std::unordered_set<int32_t> seen;
    // Each entry whose id already appeared earlier in entries, that is, was written later, is
    // marked; these are the entries FindPackEntry never returns.
    for (const PackEntry& e : pack.entries) hidden.push_back(!seen.insert(e.id).second);
    return hidden;
}

std::string_view PackImageAt(const OpenedPack& pack, const PackEntry& entry) {
    if (entry.offset < 0 || static_cast<size_t>(entry.offset) >= pack.payload.size()) return {};
    // An entry stores no length, so the view runs from the image's start to the payload's end,
    // covering the later images and the index.
    return std::string_view(pack.payload).substr(static_cast<size_t>(entry.offset));
}

bool PngDimensions(std::string_view bytes, uint32_t& width, uint32_t& height) {
    // Signature, then IHDR's length and type, then its 13 bytes of data.
    if (bytes.size() < sizeof kPngSignature + 8 + kIhdrLength) return false;
    if (bytes.substr(0, sizeof kPngSignature) != std::string_view(kPngSignature, 8)) return false;
    const char* chunk = bytes.data() + sizeof kPngSignature;
    if (ReadBE32(chunk) != kIhdrLength || std::memcmp(chunk + 4, "IHDR", 4) != 0) return false;
    // Width and height are IHDR's first two fields, big-endian, after the chunk's 4-byte length
    // and 4-byte type. Zero, or any value above 2^31 - 1, is rejected.
    const uint32_t w = ReadBE32(chunk + 8);
    const uint32_t h = ReadBE32(chunk + 12);
    if (w == 0 || h == 0 || w > kMaxPngDimension || h > kMaxPngDimension) return false;
    width = w;
    height = h;
    return true;
}

}  // namespace korv
