#include "DownloadPlan.h"

#include "Units/BoundedText.h"
#include "Units/Bzip.h"
#include "Units/Curl.h"
#include "Units/EngineAssert.h"
#include "Units/Md5.h"
#include "platform/Exception.h"

namespace korv {

namespace {
constexpr uint32_t kBatchLimit = 20'971'520;
// What download.php accepts in one list; a folder of many tiny files would
// otherwise ask for more in one batch than the server reads.
constexpr size_t kMaxBatchNames = 100'000;
constexpr size_t kMaxBatchList = 8 * 1024 * 1024;
}  // namespace

std::string CompressList(std::string_view list) {
    std::string dest;
    KORV_ASSERT(BzCompress(list, dest, 9),
                "BZ2_bzBuffToBuffCompress(dest.c_str(), &destLen, source, sourceLen, "
                "blockSize100k, verbosity, workFactor) == BZ_OK",
                kUnit);
    return dest;
}

std::string SingleFilePath(const UnicodeString& path) {
    UnicodeString slashed = path;
    for (auto& c : slashed) {
        if (c == u'\\') c = u'/';
    }
    std::string escaped = CurlEscape(TextToUtf8(slashed));
    for (size_t at; (at = escaped.find("%2F")) != std::string::npos;)
        escaped.replace(at, 3, 1, '/');
    return escaped + ".bz2";
}

std::string ContentPath(const File& entry) {
    return SingleFilePath(entry.path) + "?" + DigestToHex(entry.hash);
}

void PutLargeFirst(std::vector<File>& entries) {
    if (entries.empty()) return;
    size_t k = 0;
    while (k < entries.size() && entries[k].size > kSingleFileLimit) ++k;
    for (size_t p = k + 1; p < entries.size(); ++p) {
        if (entries[p].size > kSingleFileLimit) std::swap(entries[k++], entries[p]);
    }
}

std::vector<DownloadRequest> PlanDownloads(const std::vector<File>& entries,
                                           const UnicodeString& serverAddress, bool noBatch) {
    std::vector<DownloadRequest> requests;
    if (entries.empty()) return requests;
    if (noBatch) {
        for (size_t i = 0; i + 1 < entries.size(); ++i) {
            // Verified entries (size -1) stay in the list but need no request.
            if (entries[i].size == -1) continue;
            const bool large = entries[i].size > kSingleFileLimit;
            std::string path = ContentPath(entries[i]);
            requests.push_back({Utf16ToUtf8(serverAddress) + path, {}, i, i + 1, path, !large});
        }
        return requests;
    }
    size_t i = 0;
    while (entries[i].size > kSingleFileLimit) {
        std::string path = SingleFilePath(entries[i].path);
        requests.push_back({Utf16ToUtf8(serverAddress) + path, {}, i, i + 1, path, false});
        ++i;
    }
    const std::string batchUrl = Utf16ToUtf8(serverAddress) + "download.php";
    const size_t n = entries.size();
    // The sum is 32-bit and wraps, as the servers in the field have always seen it.
    uint32_t sum = 0;
    size_t first = i;
    std::string list;
    for (; i + 1 < n; ++i) {
        sum += static_cast<uint32_t>(entries[i].size & 0xFFFFFFFF);
        list += TextToUtf8(entries[i].path) + ".bz2;";
        // A name is at most 4095 bytes, so the next one always fits the list.
        const bool full = i + 1 - first >= kMaxBatchNames || list.size() > kMaxBatchList - 4101;
        if (sum <= kBatchLimit && i != n - 2 && !full) continue;
        list.pop_back();
        requests.push_back({batchUrl, "files=" + CurlEscape(CompressList(list)), first, i + 1,
                            "download.php", false});
        sum = 0;
        list.clear();
        first = i + 1;
    }
    return requests;
}

}  // namespace korv
