#include "Curl.h"

#include <curl/curl.h>

#include <atomic>
#include <mutex>

#include "DownloaderThread.h"

namespace korv {

namespace {
std::mutex globalMutex;
int globalCount = 0;

// Long enough for a slow mirror, short enough that a dead connection does not
// leave the Start button disabled for good.
constexpr long kConnectTimeoutSeconds = 30;
std::atomic<long> stallSeconds{60};
}  // namespace

void SetTransferStallSeconds(long seconds) {
    stallSeconds = seconds;
}

bool CurlGlobalInit() {
    std::lock_guard lock(globalMutex);
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != 0) return false;
    ++globalCount;
    return true;
}

void CurlGlobalCleanup() {
    std::lock_guard lock(globalMutex);
    if (globalCount > 0) {
        --globalCount;
        curl_global_cleanup();
    }
}

size_t CurlRefuse() {
#ifdef CURL_WRITEFUNC_ERROR
    return CURL_WRITEFUNC_ERROR;
#else
    return 0xFFFFFFFF;
#endif
}

CurlEasy::CurlEasy() : handle_(curl_easy_init()) {}

CurlEasy::~CurlEasy() {
    Cleanup();
}

void CurlEasy::Cleanup() {
    if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
    handle_ = nullptr;
}

void CurlEasy::Reset() {
    if (handle_) curl_easy_reset(static_cast<CURL*>(handle_));
}

void CurlEasy::SetUrl(const std::string& url) {
    curl_easy_setopt(static_cast<CURL*>(handle_), CURLOPT_URL, url.c_str());
}

void CurlEasy::SetWrite(CurlWriteFn fn, void* userdata) {
    curl_easy_setopt(static_cast<CURL*>(handle_), CURLOPT_WRITEFUNCTION, fn);
    curl_easy_setopt(static_cast<CURL*>(handle_), CURLOPT_WRITEDATA, userdata);
}

void CurlEasy::SetHeader(CurlWriteFn fn, void* userdata) {
    curl_easy_setopt(static_cast<CURL*>(handle_), CURLOPT_HEADERFUNCTION, fn);
    curl_easy_setopt(static_cast<CURL*>(handle_), CURLOPT_HEADERDATA, userdata);
}

void CurlEasy::SetPost(const std::string& fields) {
    auto* h = static_cast<CURL*>(handle_);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(fields.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, fields.c_str());
}

void CurlEasy::ApplyCommonOptions(const DownloadSettings& settings) {
    auto* h = static_cast<CURL*>(handle_);
    if (settings.skipPeerVerification) curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    if (settings.skipHostVerification) curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    // Timeouts on a worker thread must not rely on signals.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, stallSeconds.load());
}

bool CurlEasy::Perform() {
    const CURLcode r = curl_easy_perform(static_cast<CURL*>(handle_));
    lastError_ = r == CURLE_OK ? std::string() : curl_easy_strerror(r);
    return r == CURLE_OK;
}

std::string CurlEasy::Escape(std::string_view bytes) const {
    char* e =
        curl_easy_escape(static_cast<CURL*>(handle_), bytes.data(), static_cast<int>(bytes.size()));
    if (!e) return {};
    std::string out(e);
    curl_free(e);
    return out;
}

std::string CurlEscape(std::string_view bytes) {
    char* e = curl_easy_escape(nullptr, bytes.data(), static_cast<int>(bytes.size()));
    if (!e) return {};
    std::string out(e);
    curl_free(e);
    return out;
}

}  // namespace korv
