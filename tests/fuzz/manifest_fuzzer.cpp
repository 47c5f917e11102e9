// libFuzzer target: the input as files.xml through the manifest reader, and what
// the job does next with the list (verification on an empty folder, the large
// entries first); the same bytes as a transfer hands them to the job, as one
// response header line, as a timestamp attribute and as an entry's hash text.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "FuzzSupport.h"
#include "Units/Curl.h"
#include "Units/DownloadPlan.h"
#include "Units/Manifest.h"
#include "Units/UpdateScript.h"
#include "Units/Verification.h"
#include "platform/Exception.h"
#include "tests/support/fakes/FakeControls.h"

namespace {

using namespace korv;
using fuzz::Boxes;

// The client folder: absolute, ending with "/", and empty for the whole run.
std::string& Folder() {
    static std::string folder;
    return folder;
}

int Hex(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

using Key = std::tuple<UnicodeString, Digest, int64_t, bool, bool>;

Key KeyOf(const File& f) {
    return {f.path, f.hash, f.size, f.critical, f.once};
}

// The entries as a sorted list, for comparing lists whatever their order.
std::vector<Key> Keys(const std::vector<File>& entries, bool withoutSizeMinusOne) {
    std::vector<Key> keys;
    for (const File& f : entries) {
        if (withoutSizeMinusOne && f.size == -1) continue;
        keys.push_back(KeyOf(f));
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// What the reader gives is what the writer is given: reading the written text
// again gives the same manifest.
void CheckWrittenAgain(const std::optional<int64_t>& timestamp,
                       const std::optional<SelfEntry>& self, const std::vector<File>& entries) {
    std::vector<ManifestEntry> written;
    for (const File& f : entries) {
        written.push_back({Utf16ToUtf8(f.path), DigestToHex(f.hash), f.size, f.critical, f.once});
    }
    std::optional<ManifestEntry> writtenSelf;
    if (self) writtenSelf = ManifestEntry{self->path, self->hash, self->size};
    char digits[16] = {};
    const size_t length =
        timestamp
            ? std::to_chars(digits, digits + 16, static_cast<uint64_t>(*timestamp), 16).ptr - digits
            : 0;
    const std::string text = WriteManifest({digits, length}, writtenSelf, written);

    ManifestReader again;
    std::string error;
    FUZZ_CHECK(again.Parse(text, error));
    if (timestamp) FUZZ_CHECK(again.Timestamp() == *timestamp);
    const auto selfAgain = again.Self();
    FUZZ_CHECK(selfAgain.has_value() == self.has_value());
    if (self) {
        FUZZ_CHECK(selfAgain->path == self->path);
        FUZZ_CHECK(selfAgain->hash == self->hash);
        FUZZ_CHECK(selfAgain->size == self->size);
    }
    std::vector<File> entriesAgain;
    std::string cause;
    FUZZ_CHECK(again.ReadEntries(entriesAgain, cause));
    FUZZ_CHECK(entriesAgain.size() == entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        FUZZ_CHECK(KeyOf(entriesAgain[i]) == KeyOf(entries[i]));
    }
}

void FuzzManifest(std::string_view input) {
    ManifestReader reader;
    std::string error;
    if (!reader.Parse(input, error)) FUZZ_CHECK(!error.empty());
    std::optional<int64_t> timestamp;
    try {
        timestamp = reader.Timestamp();
    } catch (const EConvertError&) {
        // A missing or malformed timestamp: the job stops here, the reader's
        // other parts still answer.
    }

    const std::optional<SelfEntry> self = reader.Self();
    if (self && SelfPathAccepted(self->path)) {
        // As far as the self-update reads the entry before any transfer.
        try {
            const File f(false, true, Utf8ToText(self->path), self->hash, self->size);
            FUZZ_CHECK(!PathLeavesFolder(f.path));
        } catch (const EHashError&) {
        }
    }

    std::vector<File> entries;
    std::string cause;
    if (!reader.ReadEntries(entries, cause)) {
        FUZZ_CHECK(!cause.empty());
        return;
    }
    for (const File& f : entries) FUZZ_CHECK(!PathLeavesFolder(f.path));
    CheckWrittenAgain(timestamp, self, entries);

    // The folder is empty, so every entry is missing and stays in the work
    // list; a size of -1 marks no work. The input's length picks the mode,
    // which orders the list differently.
    const std::vector<Key> expected = Keys(entries, true);
    bool sizesKnown = true;
    __int128 sum = 0;
    for (const File& f : entries) {
        if (f.size == -1) continue;
        sizesKnown = sizesKnown && f.size >= 0;
        sum += f.size;
    }
    const int64_t planned = VerifyFiles(entries, {Folder(), input.size() % 2 == 1});
    if (expected.empty()) {
        FUZZ_CHECK(entries.empty());
        return;
    }
    FUZZ_CHECK(!entries.empty() && entries.back().IsEndMarker());
    entries.pop_back();
    FUZZ_CHECK(Keys(entries, false) == expected);
    if (sizesKnown) {
        const __int128 most = std::numeric_limits<int64_t>::max();
        FUZZ_CHECK(planned == static_cast<int64_t>(std::min(sum, most)));
    }

    entries.push_back(File::EndMarker());
    PutLargeFirst(entries);
    FUZZ_CHECK(entries.back().IsEndMarker());
    entries.pop_back();
    FUZZ_CHECK(Keys(entries, false) == expected);
    const auto small = std::find_if(entries.begin(), entries.end(),
                                    [](const File& f) { return f.size <= kSingleFileLimit; });
    FUZZ_CHECK(std::none_of(small, entries.end(),
                            [](const File& f) { return f.size > kSingleFileLimit; }));
}

// The same bytes as the body of files.xml and as one response header line,
// handed to a job the way the transfer does.
void FuzzTransfer(std::string_view input) {
    // The harness's controls and boxes live for one input only.
    test::JobHarness w;
    TDownloaderThread job(w.Settings("http://127.0.0.1:1/"), w.taskbar, w.storedTimestamp,
                          w.Environment(Folder()));

    // libcurl's buffer, as the transfer hands it over.
    std::string body(input);
    FUZZ_CHECK(TDownloaderThread::ManifestWriteCallback(body.data(), 1, body.size(), &job) ==
               body.size());
    FUZZ_CHECK(w.fileBar.Position() == static_cast<int64_t>(body.size()));

    std::string line(input);
    const size_t taken = TDownloaderThread::HeaderCallback(line.data(), 1, line.size(), &job);
    // Only a length past the manifest's limit ends the transfer.
    FUZZ_CHECK(taken == line.size() || input.find("Content-Length:") != std::string_view::npos);
    FUZZ_CHECK(w.totalBar.Max() >= 0 && w.fileBar.Max() >= 0);
}

void FuzzTimestamp(std::string_view digits) {
    // Independent reading: hexadecimal digits only, at most 16 significant.
    bool valid = !digits.empty();
    int significant = 0;
    uint64_t expected = 0;
    for (char c : digits) {
        const int v = Hex(static_cast<unsigned char>(c));
        if (v < 0) valid = false;
        if (!valid) break;
        if (significant > 0 || v != 0) ++significant;
        expected = expected << 4 | static_cast<uint64_t>(v);
    }
    if (significant > 16) valid = false;
    try {
        const int64_t value = ParseTimestamp(digits);
        FUZZ_CHECK(valid);
        FUZZ_CHECK(static_cast<uint64_t>(value) == expected);
    } catch (const EConvertError&) {
        FUZZ_CHECK(!valid);
    }
}

void FuzzHash(std::string_view text) {
    bool valid = text.size() >= 32;
    for (size_t i = 0; valid && i < 32; ++i) valid = Hex(static_cast<unsigned char>(text[i])) >= 0;
    try {
        const File f(false, false, u"a", text, 0);
        FUZZ_CHECK(valid);
        for (size_t i = 0; i < 16; ++i) {
            const int byte = Hex(static_cast<unsigned char>(text[2 * i])) << 4 |
                             Hex(static_cast<unsigned char>(text[2 * i + 1]));
            FUZZ_CHECK(f.hash[i] == byte);
        }
    } catch (const EHashError&) {
        FUZZ_CHECK(!valid);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Boxes();
    Folder() = fuzz::MakePrivateFolder("korv-fuzz-manifest");
    // Held for the whole run so that each job's init and cleanup stay cheap.
    CurlGlobalInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Boxes().Clear();
    FuzzManifest(input);
    FuzzTransfer(input);
    FuzzTimestamp(input);
    FuzzHash(input);
    return 0;
}
