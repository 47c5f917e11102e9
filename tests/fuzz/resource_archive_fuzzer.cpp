// libFuzzer target: the input as an executable image with (perhaps) a resource
// archive after its program bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "config/Settings.h"
#include "platform/Exception.h"
#include "platform/ResourceArchive.h"

namespace {

using namespace korv;
using fuzz::Boxes;

bool SameKey(const ResourceEntry& a, const ResourceEntry& b) {
    if (a.type != b.type || a.name.empty() != b.name.empty()) return false;
    if (a.name.empty()) return a.id == b.id;
    if (a.name.size() != b.name.size()) return false;
    auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c; };
    for (size_t i = 0; i < a.name.size(); ++i) {
        if (fold(a.name[i]) != fold(b.name[i])) return false;
    }
    return true;
}

// Reads every byte of a view, so a view reaching past the image is read in full; the sums go to
// the volatile sink so the reads are kept.
unsigned Touch(std::string_view block) {
    unsigned sum = 0;
    for (char c : block) sum += static_cast<unsigned char>(c);
    return sum;
}

// An empty name marks an id-keyed entry, so the lookup uses whichever key the entry carries.
std::optional<std::string_view> FindKey(const ResourceArchive& a, const ResourceEntry& e) {
    return e.name.empty() ? a.Find(e.type, e.id) : a.Find(e.type, std::u16string_view(e.name));
}

void Run(std::string_view image) {
    const ResourceArchive archive = ResourceArchive::FromBytes(image);
    const auto& list = archive.List();
    FUZZ_CHECK(archive.FileSize() == image.size());
    const std::string_view program = archive.ProgramBytes();
    FUZZ_CHECK(program.size() <= image.size());
    FUZZ_CHECK(program == image.substr(0, program.size()));
    // Without an archive every byte counts as a program byte.
    if (!archive.HasArchive()) {
        FUZZ_CHECK(list.empty());
        FUZZ_CHECK(program.size() == image.size());
    }
    // A certificate table that checks out ends the file, after the archive.
    if (archive.SignatureSize() > 0) {
        FUZZ_CHECK(archive.Signed());
        FUZZ_CHECK(archive.SignatureSize() <= image.size() - program.size());
    }

    volatile unsigned sink = 0;
    // Two indexes past the list's end are asked for too, and must give empty views.
    for (size_t i = 0; i <= list.size() + 1; ++i) {
        const std::string_view block = archive.BlockAt(i);
        sink = sink + Touch(block);
        if (i >= list.size()) {
            FUZZ_CHECK(block.empty());
            continue;
        }
        // Every block lies between the program bytes and the directory.
        if (!block.empty()) {
            const char* base = program.data();
            FUZZ_CHECK(block.data() >= base + program.size());
            FUZZ_CHECK(block.data() + block.size() <= base + image.size() - kResourceFooterSize);
        }
        // The first entry of a key is the one found.
        size_t first = 0;
        while (!SameKey(list[first], list[i])) ++first;
        // The scan above stops at i at the latest, since an entry shares its key with itself; Find
        // must give that first entry's own bytes, the same view and not equal bytes elsewhere.
        const auto found = FindKey(archive, list[i]);
        FUZZ_CHECK(found.has_value());
        const std::string_view expected = archive.BlockAt(first);
        FUZZ_CHECK(found->data() == expected.data() && found->size() == expected.size());
        // For an RT_STRING entry with id n above 0, strings (n - 1) * 16 to (n - 1) * 16 + 15 are
        // loaded, so id 3 gives 32 to 47; n above 0 keeps n - 1u from wrapping.
        for (unsigned k = 0; k < 16 && list[i].type == RT_STRING && list[i].id > 0; ++k) {
            sink = sink + static_cast<unsigned>(archive.LoadStr((list[i].id - 1u) * 16 + k).size());
        }
    }
    for (uint16_t id : {uint16_t{0}, uint16_t{1}, kSettingsResource, uint16_t{65535}}) {
        for (uint16_t type : {uint16_t{RT_STRING}, uint16_t{RT_RCDATA}, uint16_t{0}}) {
            if (const auto b = archive.Find(type, id)) sink = sink + Touch(*b);
        }
    }
    // The names probe the empty name, both cases of one name and a non-ASCII letter.
    for (std::u16string_view name : {u"", u"logo", u"LOGO", u"\u00e9", u"A"}) {
        if (const auto b = archive.Find(RT_RCDATA, name)) sink = sink + Touch(*b);
    }
    // String numbers at a 16-string block's edges and at the 16- and 32-bit limits.
    for (unsigned n : {0u, 1u, 15u, 16u, 17u, 65535u, 65536u, 4294967295u}) {
        sink = sink + static_cast<unsigned>(archive.LoadStr(n).size());
    }

    try {
        const Settings s(archive, kSettingsResource, 0);
        FUZZ_CHECK(archive.Find(RT_RCDATA, kSettingsResource).has_value());
    } catch (const Exception&) {
        // A refused settings resource must have gone through a message box; Calls() holds only
        // this input's, since each run clears it first.
        FUZZ_CHECK(!Boxes().Calls().empty());
    }

    // The writer's copy of these resources reads back the same. A signed image
    // is never rewritten: its program bytes name a certificate table the new
    // archive would not end with.
    if (!archive.HasArchive() || archive.Signed()) return;
    ResourceArchiveWriter writer;
    // From last to first, so of entries sharing a key the first listed, the one Find gives, is Set
    // last.
    for (size_t i = list.size(); i-- > 0;) {
        const ResourceEntry& e = list[i];
        if (e.name.empty()) {
            writer.Set(e.type, e.id, std::string(archive.BlockAt(i)));
        } else {
            writer.Set(e.type, e.name, std::string(archive.BlockAt(i)));
        }
    }
    const std::string rebuilt = std::string(program) + writer.Serialize(program.size());
    const ResourceArchive again = ResourceArchive::FromBytes(rebuilt);
    FUZZ_CHECK(again.HasArchive());
    FUZZ_CHECK(again.ProgramBytes() == program);
    FUZZ_CHECK(again.List().size() == writer.Count());
    for (const ResourceEntry& e : list) {
        const auto a = FindKey(archive, e);
        const auto b = FindKey(again, e);
        // Every key of the original, duplicates included, finds equal bytes in both images.
        FUZZ_CHECK(a && b && *a == *b);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Boxes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Boxes().Clear();
    Run(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
