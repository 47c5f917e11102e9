// libFuzzer target: the input as files.xml through the manifest stage, and the
// same bytes as a timestamp attribute and as an entry's hash text.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzWindow.h"
#include "Units/Curl.h"
#include "Units/SelfUpdate.h"
#include "platform/Exception.h"

namespace {

using namespace korv;
using fuzz::Boxes;

// The real self-update stage hashes the running binary, downloads and restarts;
// here it reads the entry as far as that stage does before any transfer.
class ManifestJob : public TDownloaderThread {
  public:
    using TDownloaderThread::TDownloaderThread;
    ~ManifestJob() override { StopThread(); }

  protected:
    ManifestResult SelfUpdateStage(const SelfEntry& self) override {
        if (!SelfPathAccepted(self.path)) return ManifestResult::SelfUpdateFailed;
        try {
            const File f(false, true, Utf8ToText(self.path), self.hash, self.size);
            FUZZ_CHECK(!PathLeavesFolder(f.path));
        } catch (const EHashError&) {
            return ManifestResult::SelfUpdateFailed;
        }
        return ManifestResult::Ok;
    }
};

int Hex(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void FuzzManifest(std::string_view input) {
    fuzz::Window w;
    ManifestJob job(w.Settings(), true, w.taskbar, w.storedTimestamp);
    // libcurl's buffer, as the transfer hands it over.
    std::string body(input);
    FUZZ_CHECK(TDownloaderThread::ManifestWriteCallback(body.data(), 1, body.size(), &job) ==
               body.size());
    FUZZ_CHECK(job.ManifestText() == input);
    using R = TDownloaderThread::ManifestResult;
    R result;
    try {
        result = job.ManifestStage();
    } catch (const EConvertError&) {
        return;  // a missing or malformed timestamp
    }
    if (result == R::Unusable) FUZZ_CHECK(w.status.Tag() == stFailed);
    if (result != R::Ok) return;
    for (const File& f : job.Entries()) FUZZ_CHECK(!PathLeavesFolder(f.path));
    // What the job does next with the list; the working folder is empty, so
    // every entry is missing and stays in the work list. The input's length
    // picks the mode, which orders the list differently.
    job.VerifyFiles(job.Entries(), input.size() % 2 == 1);
    job.PutLargeFirst(job.Entries());
}

// The same bytes as one response header line.
void FuzzHeader(std::string_view line) {
    fuzz::Window w;
    ManifestJob job(w.Settings(), true, w.taskbar, w.storedTimestamp);
    std::string copy(line);
    FUZZ_CHECK(TDownloaderThread::HeaderCallback(copy.data(), 1, copy.size(), &job) == copy.size());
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
    fuzz::EnterTempFolder("korv-fuzz-manifest");
    // Held for the whole run so that each job's init and cleanup stay cheap.
    CurlGlobalInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Boxes().Clear();
    FuzzManifest(input);
    FuzzHeader(input);
    FuzzTimestamp(input);
    FuzzHash(input);
    return 0;
}
