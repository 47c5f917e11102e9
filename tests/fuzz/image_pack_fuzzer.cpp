// libFuzzer target: the input as an image pack resource (platform/ImagePack.h),
// read the way the launcher and packsmith read it. A mutated pack almost never
// passes its SHA-1 check, so each input is read twice: as it is, and sealed
// again (its plain payload, as its own trailer unscrambles it, with a fresh
// digest), which takes every mutation on to the index walk.
//
// After reading: a refused pack leaves the reader's output as it was and gives
// a reason; an accepted one holds what the layout says its bytes hold, finds
// the first entry of an id, hands out only views inside the payload, writes
// back to the same bytes where its images can be told apart, and is described
// by packsmith show without failing.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "platform/ImagePack.h"
#include "platform/LittleEndian.h"
#include "platform/ResourceArchive.h"
#include "platform/Sha1.h"
#include "tools/packsmith/Skin.h"

namespace {

using namespace korv;

// Byte i of the payload XOR trailer byte i mod 20: its own inverse.
std::string Pad(std::string_view payload, std::string_view trailer) {
    std::string out(payload);
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ trailer[i % 20]);
    return out;
}

std::string Seal(std::string_view plain) {
    const std::array<uint8_t, 20> digest = Sha1Of(plain);
    const std::string_view trailer(reinterpret_cast<const char*>(digest.data()), digest.size());
    return Pad(plain, trailer) + std::string(trailer);
}

// The walk as the header words it: back from the payload's end, 12 bytes at a
// time, until the entry whose offset is 0; every offset inside the payload.
bool WalkAccepts(std::string_view plain) {
    size_t pos = plain.size();
    for (;;) {
        if (pos < kImagePackEntrySize) return false;
        pos -= kImagePackEntrySize;
        const auto offset = static_cast<int32_t>(ReadLE32(plain.data() + pos + 8));
        if (offset < 0 || static_cast<size_t>(offset) >= plain.size()) return false;
        if (offset == 0) return true;
    }
}

uint32_t BigEndian32(std::string_view b, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

void CheckDimensions(std::string_view bytes) {
    uint32_t width = 1234, height = 5678;
    const bool read = PngDimensions(bytes, width, height);
    const bool header = bytes.size() >= 29 && bytes.substr(0, 8) == "\x89PNG\r\n\x1a\n" &&
                        BigEndian32(bytes, 8) == 13 && bytes.substr(12, 4) == "IHDR";
    const uint32_t w = header ? BigEndian32(bytes, 16) : 0;
    const uint32_t h = header ? BigEndian32(bytes, 20) : 0;
    const bool sane = w != 0 && h != 0 && w <= 0x7FFFFFFF && h <= 0x7FFFFFFF;
    FUZZ_CHECK(read == (header && sane));
    if (read) {
        FUZZ_CHECK(width == w && height == h);
    } else {
        FUZZ_CHECK(width == 1234 && height == 5678);
    }
}

// Where the images can be told apart (offsets rising in table order, each
// image ending before the table), the writer makes the same bytes again.
void CheckWrittenAgain(std::string_view resource, const OpenedPack& pack) {
    const size_t tableStart = pack.payload.size() - pack.entries.size() * kImagePackEntrySize;
    std::vector<PackImage> images;
    for (auto it = pack.entries.rbegin(); it != pack.entries.rend(); ++it) {
        const auto next = std::next(it);
        const size_t end =
            next == pack.entries.rend() ? tableStart : static_cast<size_t>(next->offset);
        if (static_cast<size_t>(it->offset) >= end) return;
        images.push_back({it->id, it->aux, pack.payload.substr(it->offset, end - it->offset)});
    }
    FUZZ_CHECK(WriteImagePack(images) == resource);
}

// packsmith show on a launcher that holds the pack.
void CheckDescribed(std::string_view resource, const OpenedPack* pack) {
    ResourceArchiveWriter writer;
    writer.Set(RT_RCDATA, kImagePackResource, std::string(resource));
    const std::string program =
        "\x7f"
        "ELF";
    const ResourceArchive archive =
        ResourceArchive::FromBytes(program + writer.Serialize(program.size()));
    const std::string text = packsmith::DescribeSkin(archive);
    if (!pack) {
        FUZZ_CHECK(text.find("fails its check: ") != std::string::npos);
        return;
    }
    const size_t n = pack->entries.size();
    const std::string count = std::to_string(n) + (n == 1 ? " entry\n" : " entries\n");
    FUZZ_CHECK(text.find("passes its check, " + count) != std::string::npos);
}

void Check(std::string_view resource) {
    // What a failed read must leave alone.
    OpenedPack pack;
    pack.payload = "untouched";
    pack.entries = {{7, 8, 9}};
    std::string reason;
    const bool opened = OpenImagePack(resource, pack, &reason);
    OpenedPack quiet;
    FUZZ_CHECK(OpenImagePack(resource, quiet) == opened);

    if (resource.size() >= kImagePackTrailerSize) {
        const std::string_view trailer = resource.substr(resource.size() - kImagePackTrailerSize);
        const std::string plain =
            Pad(resource.substr(0, resource.size() - kImagePackTrailerSize), trailer);
        const std::array<uint8_t, 20> digest = Sha1Of(plain);
        const bool sealed = std::memcmp(digest.data(), trailer.data(), 20) == 0;
        FUZZ_CHECK(opened == (sealed && WalkAccepts(plain)));
        if (opened) FUZZ_CHECK(pack.payload == plain);
    } else {
        FUZZ_CHECK(!opened);
    }
    if (!opened) {
        FUZZ_CHECK(!reason.empty());
        FUZZ_CHECK(pack.payload == "untouched" && pack.entries.size() == 1 &&
                   pack.entries[0].id == 7 && pack.entries[0].aux == 8 &&
                   pack.entries[0].offset == 9);
        CheckDescribed(resource, nullptr);
        return;
    }

    // Each entry is the table's next 12 bytes back from the end; only the last
    // read has offset 0.
    const std::string_view payload = pack.payload;
    FUZZ_CHECK(!pack.entries.empty());
    FUZZ_CHECK(pack.entries.size() * kImagePackEntrySize <= payload.size());
    for (size_t k = 0; k < pack.entries.size(); ++k) {
        const PackEntry& e = pack.entries[k];
        const char* at = payload.data() + payload.size() - (k + 1) * kImagePackEntrySize;
        FUZZ_CHECK(e.id == static_cast<int32_t>(ReadLE32(at)));
        FUZZ_CHECK(e.aux == ReadLE32(at + 4));
        FUZZ_CHECK(e.offset == static_cast<int32_t>(ReadLE32(at + 8)));
        FUZZ_CHECK((e.offset == 0) == (k + 1 == pack.entries.size()));

        const PackEntry* found = FindPackEntry(pack, e.id);
        FUZZ_CHECK(found && found->id == e.id && found <= &e);
        for (const PackEntry* before = pack.entries.data(); before < found; ++before) {
            FUZZ_CHECK(before->id != e.id);
        }
        const std::string_view image = PackImageAt(pack, e);
        FUZZ_CHECK(image.data() == payload.data() + e.offset);
        FUZZ_CHECK(image.size() == payload.size() - static_cast<size_t>(e.offset));
        CheckDimensions(image);
    }
    // An id no entry has finds nothing.
    int32_t missing = 0;
    while (std::any_of(pack.entries.begin(), pack.entries.end(),
                       [&](const PackEntry& e) { return e.id == missing; })) {
        ++missing;
    }
    FUZZ_CHECK(FindPackEntry(pack, missing) == nullptr);
    // Offsets outside the payload give no view.
    for (const int32_t offset : {-1, static_cast<int32_t>(payload.size())}) {
        FUZZ_CHECK(PackImageAt(pack, PackEntry{0, 0, offset}).empty());
    }

    CheckWrittenAgain(resource, pack);
    CheckDescribed(resource, &pack);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Boxes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    fuzz::Boxes().Clear();
    Check(input);
    CheckDimensions(input);
    if (size >= kImagePackTrailerSize) {
        const std::string_view trailer = input.substr(size - kImagePackTrailerSize);
        Check(Seal(Pad(input.substr(0, size - kImagePackTrailerSize), trailer)));
    }
    return 0;
}
