// libFuzzer target: a download body through the stream decoder, cut into chunks
// the way libcurl may hand them over, written into a few entries.
//
// Input layout:
//   byte      entry count (value % 5; 0 leaves only the end marker)
//   byte      per entry: bits 0-2 the digest, bits 3-5 the size, bits 6-7 the path
//   byte      chunk count (value % 8 + 1)
//   u16 LE    length of every chunk but the last (cut short by the body's end)
//   ...       the body; the last chunk takes what is left
//
// Every finished entry's file is compared with libbz2's own decoding of the same
// stream, and a "Hashes mismatch!" box must appear exactly when that content's
// digest differs from the entry's.
#include <bzlib.h>
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzWindow.h"
#include "Units/Bzip.h"
#include "Units/Curl.h"
#include "Units/Md5.h"
#include "platform/FileSystem.h"

namespace {

using namespace korv;
using fuzz::Boxes;

// A few MiB of runs decode from a few bytes; without a cap one input could fill
// the disk. Writes past it fail like a full disk does.
constexpr rlim_t kFileLimit = 16 << 20;

const char16_t* const kPaths[] = {u"f0.bin", u"f1.bin", u"sub\\f2.bin", u"sub/f2.bin"};
const char* const kDiskPaths[] = {"f0.bin", "f1.bin", "sub/f2.bin"};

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

std::optional<std::string> ReadFile(const char16_t* path) {
    std::ifstream in(FixPath(std::u16string_view(path)), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int OpenDescriptors() {
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) fuzz::Fail("opendir /proc/self/fd");
    int n = 0;
    while (::readdir(d)) ++n;
    ::closedir(d);
    return n;
}

void RemoveFiles() {
    for (const char* p : kDiskPaths) ::unlink(p);
}

void Run(std::string_view input) {
    static const std::vector<Digest> digests = DigestTable();
    Reader in(input);
    fuzz::Window w;
    const int descriptorsBefore = OpenDescriptors();
    {
        TDownloaderThread job(w.Settings(), true, w.taskbar, w.storedTimestamp);
        std::vector<File>& entries = job.Entries();
        const unsigned count = in.Byte() % 5;
        int64_t planned = 0;
        for (unsigned i = 0; i < count; ++i) {
            const uint8_t b = in.Byte();
            File f;
            f.path = kPaths[b >> 6];
            f.hash = digests[b & 7];
            f.size = kSizes[(b >> 3) & 7];
            planned = f.size > std::numeric_limits<int64_t>::max() - planned
                          ? std::numeric_limits<int64_t>::max()
                          : planned + f.size;
            entries.push_back(f);
        }
        entries.push_back(File::EndMarker());
        job.SetPlannedTotal(planned);
        job.SetCurrentEntry(0);
        job.SetReceivedCount(0);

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

        int64_t accepted = 0;
        for (std::string_view chunk : chunks) {
            // libcurl's buffer, not the fuzzer's: an overread shows as such.
            std::vector<char> copy(chunk.begin(), chunk.end());
            const size_t r = TDownloaderThread::DecodeCallback(copy.data(), 1, copy.size(), &job);
            if (r != chunk.size()) break;
            accepted += static_cast<int64_t>(r);
        }
        // What a failed transfer does before the next job.
        job.CloseOutput();

        FUZZ_CHECK(job.ReceivedCount() == accepted);
        const size_t done = job.CurrentEntry();
        FUZZ_CHECK(done < entries.size());
        const auto reference = ReferenceStreams(whole, done);
        FUZZ_CHECK(reference.size() >= done);
        const auto boxes = Boxes().Boxes();
        bool anyMismatch = false;
        for (size_t i = 0; i < done; ++i) {
            const std::string disk = FixPath(entries[i].path);
            bool replaced = false;
            for (size_t j = i + 1; j <= done && j + 1 < entries.size(); ++j) {
                replaced = replaced || FixPath(entries[j].path) == disk;
            }
            bool shared = false;
            for (size_t j = 0; j < done; ++j) {
                shared = shared || (j != i && FixPath(entries[j].path) == disk);
            }
            bool boxShown = false;
            for (const auto& box : boxes) {
                boxShown =
                    boxShown || (box.text == u"Hashes mismatch!" && box.caption == entries[i].path);
            }
            const bool mismatch = Md5Of(reference[i]) != entries[i].hash;
            anyMismatch = anyMismatch || mismatch;
            if (mismatch) FUZZ_CHECK(boxShown);
            if (!shared) FUZZ_CHECK(boxShown == mismatch);
            if (replaced) continue;
            const auto content = ReadFile(entries[i].path.c_str());
            FUZZ_CHECK(content.has_value());
            FUZZ_CHECK(*content == reference[i]);
        }
        FUZZ_CHECK(job.DigestMismatch() == anyMismatch);
    }
    FUZZ_CHECK(OpenDescriptors() == descriptorsBefore);
    RemoveFiles();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Boxes();
    fuzz::EnterTempFolder("korv-fuzz-decoder");
    if (::mkdir("sub", 0755) != 0) fuzz::Fail("mkdir sub");
    const rlimit limit{kFileLimit, kFileLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) fuzz::Fail("setrlimit");
    CurlGlobalInit();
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
    Boxes().Clear();
    Run(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
