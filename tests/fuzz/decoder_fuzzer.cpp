// libFuzzer target: a download body through the stream decoder, cut into chunks
// the way libcurl may hand them over, written into a few entries; once by the
// decoder on the transfer's thread and once by the one that decodes on
// workers, which must end alike.
//
// Input layout:
//   byte      entry count (value % 5; 0 leaves only the end marker)
//   byte      per entry: bits 0-2 the digest, bits 3-5 the size, bits 6-7 the path
//   byte      chunk count (value % 8 + 1)
//   u16 LE    length of every chunk but the last (cut short by the body's end)
//   ...       the body; the last chunk takes what is left
//
// After the transfer is abandoned, every file must hold what a model of the
// folder says: its old content (or nothing), replaced by libbz2's own decoding
// of an entry's stream only when that stream ended with the entry's digest. The
// mismatched entries are listed in order, one "Hashes mismatch!" box names the
// first, and no temporary is left behind.
#include <bzlib.h>
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "Units/Bzip.h"
#include "Units/Md5.h"
#include "Units/StreamDecoder.h"
#include "platform/ReplacementFile.h"

namespace {

using namespace korv;
using fuzz::Boxes;

// A few MiB of runs decode from a few bytes; without a cap one input could fill
// the disk. Writes past it fail like a full disk does.
constexpr rlim_t kFileLimit = 16 << 20;

const char16_t* const kPaths[] = {u"f0.bin", u"f1.bin", u"sub\\f2.bin", u"sub/f2.bin"};

// The seeds hold bzip2 streams of these, so that digests can match.
std::vector<std::string> SeedContents() {
    std::string lines;
    for (int i = 0; i < 200000; ++i) lines += "line " + std::to_string(i % 1000) + "\n";
    return {"", "alpha", std::string(70000, 'x'), lines, "beta"};
}

std::vector<Digest> DigestTable() {
    std::vector<Digest> table;
    for (const std::string& c : SeedContents()) table.push_back(Md5Of(c));
    Digest ones{};
    ones.fill(0xFF);
    table.push_back(Digest{});
    table.push_back(ones);
    table.push_back(Md5Of("a"));
    return table;
}

constexpr int64_t kSizes[] = {0,     1,          5,          100,
                              70000, 10'485'760, 10'485'761, std::numeric_limits<int64_t>::max()};

class Reader {
  public:
    explicit Reader(std::string_view in) : in_(in) {}
    uint8_t Byte() {
        if (in_.empty()) return 0;
        const auto b = static_cast<uint8_t>(in_[0]);
        in_.remove_prefix(1);
        return b;
    }
    uint16_t U16() {
        const unsigned low = Byte();
        return static_cast<uint16_t>(low | Byte() << 8);
    }
    std::string_view Rest() const { return in_; }

  private:
    std::string_view in_;
};

// libbz2 on its own: the contents of the first `most` complete streams of the
// body. It stops early at a stream that is cut, damaged or larger than the file
// limit, since no entry can finish on such a stream.
std::vector<std::string> ReferenceStreams(std::string_view body, size_t most) {
    std::vector<std::string> out;
    std::vector<char> buffer(65536);
    while (!body.empty() && out.size() < most) {
        bz_stream s{};
        if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) fuzz::Fail("BZ2_bzDecompressInit");
        s.next_in = const_cast<char*>(body.data());
        s.avail_in = static_cast<unsigned>(body.size());
        std::string content;
        int r = BZ_OK;
        while (r == BZ_OK) {
            s.next_out = buffer.data();
            s.avail_out = static_cast<unsigned>(buffer.size());
            r = BZ2_bzDecompress(&s);
            const size_t produced = buffer.size() - s.avail_out;
            content.append(buffer.data(), produced);
            if (content.size() > kFileLimit) break;
            if (r == BZ_OK && s.avail_in == 0 && produced == 0) break;  // cut short
        }
        const size_t used = body.size() - s.avail_in;
        BZ2_bzDecompressEnd(&s);
        if (r != BZ_STREAM_END || content.size() > kFileLimit) break;
        out.push_back(std::move(content));
        body.remove_prefix(used);
    }
    return out;
}

// The client folder: absolute, ending with "/".
std::string& Folder() {
    static std::string folder;
    return folder;
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(Folder() + path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What each file holds before a run: two old files and one that does not exist.
std::map<std::string, std::optional<std::string>> OldFiles() {
    return {{"f0.bin", "old f0"}, {"f1.bin", std::nullopt}, {"sub/f2.bin", "old f2"}};
}

void PutOldFiles() {
    for (const auto& [path, content] : OldFiles()) {
        const std::string full = Folder() + path;
        ::unlink(full.c_str());
        if (!content) continue;
        std::ofstream out(full, std::ios::binary);
        out << *content;
        if (!out) fuzz::Fail("cannot write an old file");
    }
}

// Any temporary left in the folder or its subfolder.
bool TemporaryLeft() {
    for (const std::string sub : {"", "sub"}) {
        DIR* d = ::opendir((Folder() + sub).c_str());
        if (!d) fuzz::Fail("opendir");
        bool found = false;
        while (const dirent* e = ::readdir(d)) {
            found = found || std::string_view(e->d_name).ends_with(kPartialSuffix);
        }
        ::closedir(d);
        if (found) return true;
    }
    return false;
}

int OpenDescriptors() {
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) fuzz::Fail("opendir /proc/self/fd");
    int n = 0;
    while (::readdir(d)) ++n;
    ::closedir(d);
    return n;
}

class Events : public IDecoderEvents {
  public:
    void FileOpened(const File& entry, bool first) override {
        opened.push_back(entry.path);
        // Only the stage's first file is announced as the first.
        FUZZ_CHECK(first == (opened.size() == 1));
    }
    void ChunkDecoded(size_t n, uint64_t) override { decoded += static_cast<int64_t>(n); }

    std::vector<UnicodeString> opened;
    int64_t decoded = 0;
};

// What a run leaves: the entry it stopped at, the mismatches, the files.
struct Outcome {
    size_t done = 0;
    std::vector<UnicodeString> mismatched;
    std::map<std::string, std::optional<std::string>> files;
    bool operator==(const Outcome&) const = default;
};

Outcome RunOnce(std::string_view input, unsigned threads) {
    static const std::vector<Digest> digests = DigestTable();
    Reader in(input);
    PutOldFiles();
    Boxes().Clear();
    Outcome outcome;
    const int descriptorsBefore = OpenDescriptors();
    {
        std::vector<File> entries;
        const unsigned count = in.Byte() % 5;
        for (unsigned i = 0; i < count; ++i) {
            const uint8_t b = in.Byte();
            File f;
            f.path = kPaths[b >> 6];
            f.hash = digests[b & 7];
            f.size = kSizes[(b >> 3) & 7];
            entries.push_back(f);
        }
        entries.push_back(File::EndMarker());

        std::vector<size_t> lengths(in.Byte() % 8);
        for (size_t& n : lengths) n = in.U16();
        std::string_view body = in.Rest();
        const std::string_view whole = body;
        std::vector<std::string_view> chunks;
        for (size_t n : lengths) {
            n = std::min(n, body.size());
            chunks.push_back(body.substr(0, n));
            body.remove_prefix(n);
        }
        chunks.push_back(body);

        Events events;
        DecoderOptions options;
        options.folder = Folder();
        // The machine's free space is no input: an unknown figure keeps runs alike.
        options.freeSpace = [](const std::string&) { return int64_t{-1}; };
        options.threads = threads;
        const auto owned = MakeStreamDecoder(options, events);
        IStreamDecoder& decoder = *owned;
        decoder.Begin(entries, 0);
        int64_t accepted = 0;
        bool refused = false;
        for (std::string_view chunk : chunks) {
            // libcurl's buffer, not the fuzzer's: an overread shows as such.
            std::vector<char> copy(chunk.begin(), chunk.end());
            if (!decoder.Feed(copy.data(), copy.size())) {
                FUZZ_CHECK(!decoder.Cause().empty());
                refused = true;
                break;
            }
            accepted += static_cast<int64_t>(chunk.size());
        }
        // The transfer returned: what is still being decoded may yet fail.
        if (!refused && !(decoder.EndOfInput() && decoder.Settle())) {
            FUZZ_CHECK(!decoder.Cause().empty());
        }
        // What a transfer that ended does with a file still being decoded.
        decoder.Abandon();
        FUZZ_CHECK(!TemporaryLeft());

        FUZZ_CHECK(events.decoded == accepted);
        const size_t done = decoder.Current();
        FUZZ_CHECK(done < entries.size());
        // Workers lag behind the transfer: the streams that arrived after the one
        // that failed were opened, never put in place.
        FUZZ_CHECK(events.opened.size() == done || events.opened.size() == done + 1 ||
                   (threads > 1 && events.opened.size() > done));
        const auto reference = ReferenceStreams(whole, done);
        FUZZ_CHECK(reference.size() >= done);

        auto model = OldFiles();
        std::vector<UnicodeString> mismatched;
        for (size_t i = 0; i < done; ++i) {
            FUZZ_CHECK(events.opened[i] == entries[i].path);
            if (Md5Of(reference[i]) == entries[i].hash) {
                model[FixPath(entries[i].path)] = reference[i];
            } else {
                mismatched.push_back(entries[i].path);
            }
        }
        FUZZ_CHECK(decoder.Mismatched() == mismatched);
        // A refused chunk is shown as text too: only a box captioned with a
        // path is the mismatch box.
        std::vector<UnicodeString> mismatchBoxes;
        for (const auto& box : Boxes().Calls()) {
            const bool captionIsPath =
                std::find(std::begin(kPaths), std::end(kPaths), box.caption) != std::end(kPaths);
            if (box.text == u"Hashes mismatch!" && captionIsPath) {
                mismatchBoxes.push_back(box.caption);
            }
        }
        if (mismatched.empty()) {
            FUZZ_CHECK(mismatchBoxes.empty());
        } else {
            FUZZ_CHECK(mismatchBoxes == std::vector<UnicodeString>{mismatched.front()});
        }
        for (const auto& [path, content] : model) FUZZ_CHECK(ReadFile(path) == content);
        outcome.done = done;
        outcome.mismatched = mismatched;
        for (const auto& [path, content] : model) outcome.files[path] = ReadFile(path);
    }
    FUZZ_CHECK(OpenDescriptors() == descriptorsBefore);
    return outcome;
}

void Run(std::string_view input) {
    const Outcome sequential = RunOnce(input, 1);
    FUZZ_CHECK(RunOnce(input, 2) == sequential);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Boxes();
    Folder() = fuzz::MakePrivateFolder("korv-fuzz-decoder");
    if (::mkdir((Folder() + "sub").c_str(), 0755) != 0) fuzz::Fail("mkdir sub");
    const rlimit limit{kFileLimit, kFileLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) fuzz::Fail("setrlimit");
    // Whatever the libraries open once and keep is open before the first count.
    std::string stream;
    if (!BzCompress(std::string(70000, 'x'), stream)) fuzz::Fail("BzCompress");
    Run(std::string("\x01\x12\x00", 3) + stream);
    Boxes().Clear();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // libFuzzer installs its own SIGXFSZ handler after the initialisation; a
    // write past the limit must fail with EFBIG instead.
    static const bool ignored = ::signal(SIGXFSZ, SIG_IGN) != SIG_ERR;
    FUZZ_CHECK(ignored);
    Run(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
