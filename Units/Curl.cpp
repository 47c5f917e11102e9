/*
 * Wraps libcurl for the engine's transfers: a CurlEasy holds one transfer's options and, after
 * each run, its result code, error text and whether a write callback refused data, while a
 * CurlMulti drives several CurlEasy handles on one thread. BeginTransfer must run before a
 * transfer starts and EndTransfer after it ends, since the error buffer and the peer check's state
 * span the transfer. Perform does both for a lone transfer; for a multi transfer, Add calls the
 * first and TakeFinished the second. Global init is counted under a mutex, and the CA bundle path
 * is chosen once per process.
 */
#include "Curl.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/FileHandle.h"

namespace korv {

namespace {
// Guards globalCount, the number of successful CurlGlobalInit calls not yet matched by
// CurlGlobalCleanup.
std::mutex globalMutex;
int globalCount = 0;

// Long enough for a slow mirror, short enough that a dead connection does not
// leave the Start button disabled for good.
constexpr long kConnectTimeoutSeconds = 30;
}  // namespace

// Only the codes listed get their own kind; any other result, CURLE_OK included, maps to
// FailureKind::Transfer.
FailureKind TransferFailureKind(int curlCode) {
    switch (static_cast<CURLcode>(curlCode)) {
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
            return FailureKind::Connection;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
            return FailureKind::Tls;
        case CURLE_OPERATION_TIMEDOUT:
            return FailureKind::TimedOut;
        case CURLE_ABORTED_BY_CALLBACK:
            return FailureKind::Stopped;
        default:
            return FailureKind::Transfer;
    }
}

// A failed connect or a timeout is both a Connection or TimedOut kind and transient, while a
// failed resolve or any TLS code returns false here.
bool TransientTransferCode(int curlCode) {
    switch (static_cast<CURLcode>(curlCode)) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return true;
        default:
            return false;
    }
}

std::string PickCaBundle(std::string_view builtIn,
                         const std::function<bool(const std::string&)>& exists) {
    // An empty result keeps libcurl's own path, both when that path exists and when libcurl knows
    // none, so no search runs in either case.
    if (builtIn.empty() || exists(std::string(builtIn))) return {};
    static const char* const kKnown[] = {
        "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Arch, Gentoo
        "/etc/pki/tls/certs/ca-bundle.crt",                   // Fedora, RHEL
        "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // newer Fedora
        "/etc/ssl/ca-bundle.pem",                             // openSUSE
        "/etc/ssl/cert.pem",                                  // Alpine, Void
    };
    // The first existing file in this order wins; if none exists the result is empty and libcurl's
    // built-in path stays.
    for (const char* path : kKnown) {
        if (exists(path)) return path;
    }
    return {};
}

namespace {

// Looked up once: the answer cannot change while the launcher runs.
const std::string& CaBundle() {
    // A function-local static is initialized once, even with several threads calling. A null
    // cainfo becomes an empty builtIn, so no search runs, and the probe accepts regular files
    // only, so a directory at a known path is skipped.
    static const std::string bundle = [] {
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        const char* builtIn = info && info->cainfo ? info->cainfo : "";
        return PickCaBundle(builtIn, [](const std::string& path) {
            FileStatus status;
            return StatusOf(PathFromUtf8(path), status, true) &&
                   status.kind == FileStatus::Kind::Regular;
        });
    }();
    return bundle;
}

}  // namespace

bool CurlGlobalInit() {
    std::lock_guard lock(globalMutex);
    // The count grows only on success, so a failed init is never paired with a
    // curl_global_cleanup.
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != 0) return false;
    ++globalCount;
    return true;
}

void CurlGlobalCleanup() {
    std::lock_guard lock(globalMutex);
    // Cleanups beyond the count are ignored, so an unmatched call never reaches
    // curl_global_cleanup.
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

// Nulling the handle makes a second Cleanup, or the destructor after one, do nothing, and operator
// bool report false.
void CurlEasy::Cleanup() {
    if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
    handle_ = nullptr;
}

// Every option set earlier is cleared, so the callbacks, URL and common options must be set again
// before the next transfer.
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

// With the size set explicitly, libcurl sends fields.size() bytes rather than stopping at the
// first zero byte.
void CurlEasy::SetPost(const std::string& fields) {
    auto* h = static_cast<CURL*>(handle_);
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(fields.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, fields.c_str());
}

void CurlEasy::ApplyCommonOptions(const TransferOptions& options) {
    auto* h = static_cast<CURL*>(handle_);
    if (options.skipPeerVerification) curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 0L);
    if (options.skipHostVerification) curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 0L);
    if (!CaBundle().empty()) curl_easy_setopt(h, CURLOPT_CAINFO, CaBundle().c_str());
    // Schannel (Windows) checks revocation; a revoked certificate still fails,
    // but a certificate naming no revocation list, or a list server out of
    // reach behind a player's firewall, does not stop the update. OpenSSL
    // ignores the flag.
    curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    // The peer check is given the same two switches that set libcurl's own verification above.
    peerCheck_.Apply(h, options.skipPeerVerification, options.skipHostVerification);
    // Timeouts on a worker thread must not rely on signals.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // A proxy's answer to CONNECT is not the server's response.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // Together with the next two lines: a transfer that receives under 1 byte per second for
    // stallSeconds fails with CURLE_OPERATION_TIMEDOUT, which counts as TimedOut and transient.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, options.stallSeconds);
}

namespace {

// A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK, which EndTransfer reports
// as "stopped" unless the peer check recorded a refusal.
int StopProgress(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

}  // namespace

// stop must be non-null and outlive the transfer, since StopProgress loads it unchecked.
void CurlEasy::SetStop(const std::atomic<bool>* stop) {
    auto* h = static_cast<CURL*>(handle_);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &StopProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(stop));
    // Without this libcurl never calls the transfer-info callback, and the stop flag would go
    // unread.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
}

void CurlEasy::PreferMultiplexing() {
    auto* h = static_cast<CURL*>(handle_);
    // 2TLS asks for HTTP/2 on https only; plain http stays HTTP/1.1.
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(h, CURLOPT_PIPEWAIT, 1L);
}

void CurlEasy::BeginTransfer() {
    // Cleared so a previous transfer's detail is never appended to this one's error.
    errorBuffer_[0] = '\0';
    curl_easy_setopt(static_cast<CURL*>(handle_), CURLOPT_ERRORBUFFER, errorBuffer_);
    peerCheck_.Clear();
}

bool CurlEasy::EndTransfer(int code) {
    auto* h = static_cast<CURL*>(handle_);
    auto r = static_cast<CURLcode>(code);
    // An abort by callback while the peer check holds a refusal becomes a verification failure
    // carrying that refusal, so it maps to Tls rather than Stopped; an abort with no refusal stays
    // "stopped".
    if (r == CURLE_ABORTED_BY_CALLBACK && !peerCheck_.Refusal().empty()) {
        r = CURLE_PEER_FAILED_VERIFICATION;
        std::snprintf(errorBuffer_, sizeof errorBuffer_, "%s", peerCheck_.Refusal().c_str());
    }
    // Detached so libcurl writes into this buffer only between BeginTransfer and EndTransfer.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    // A write callback returning CurlRefuse() makes libcurl end with CURLE_WRITE_ERROR; Refused()
    // reports this flag.
    refused_ = r == CURLE_WRITE_ERROR;
    lastCode_ = r;
    lastError_.clear();
    if (r != CURLE_OK) {
        lastError_ = r == CURLE_ABORTED_BY_CALLBACK ? "stopped" : curl_easy_strerror(r);
        if (errorBuffer_[0] != '\0' && r != CURLE_ABORTED_BY_CALLBACK) {
            lastError_ += std::string(": ") + errorBuffer_;
        }
    }
    return r == CURLE_OK;
}

bool CurlEasy::Perform() {
    BeginTransfer();
    return EndTransfer(curl_easy_perform(static_cast<CURL*>(handle_)));
}

Failure CurlEasy::LastFailure(const std::string& address) const {
    Failure f = Failure::Of(TransferFailureKind(lastCode_), address, address);
    f.code = lastCode_;
    f.systemText = lastError_;
    f.httpStatus = ResponseCode();
    return f;
}

long CurlEasy::ResponseCode() const {
    long code = 0;
    if (handle_) curl_easy_getinfo(static_cast<CURL*>(handle_), CURLINFO_RESPONSE_CODE, &code);
    return code;
}

// When init fails no options are set and operator bool is false; the other methods pass the handle
// unchecked, so callers test it first.
CurlMulti::CurlMulti(long maxStreams, long maxConnections) : handle_(curl_multi_init()) {
    auto* m = static_cast<CURLM*>(handle_);
    if (!m) return;
    curl_multi_setopt(m, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
    curl_multi_setopt(m, CURLMOPT_MAX_CONCURRENT_STREAMS, maxStreams);
    curl_multi_setopt(m, CURLMOPT_MAX_HOST_CONNECTIONS, maxConnections);
}

CurlMulti::~CurlMulti() {
    if (handle_) curl_multi_cleanup(static_cast<CURLM*>(handle_));
}

bool CurlMulti::Add(CurlEasy& easy) {
    auto* h = static_cast<CURL*>(easy.handle_);
    // The wrapper's address is how TakeFinished maps libcurl's handle back, so the CurlEasy must
    // stay at this address until Remove.
    curl_easy_setopt(h, CURLOPT_PRIVATE, &easy);
    easy.BeginTransfer();
    const CURLMcode r = curl_multi_add_handle(static_cast<CURLM*>(handle_), h);
    if (r != CURLM_OK) lastError_ = curl_multi_strerror(r);
    return r == CURLM_OK;
}

void CurlMulti::Remove(CurlEasy& easy) {
    curl_multi_remove_handle(static_cast<CURLM*>(handle_), static_cast<CURL*>(easy.handle_));
}

bool CurlMulti::Perform(int& running) {
    const CURLMcode r = curl_multi_perform(static_cast<CURLM*>(handle_), &running);
    if (r != CURLM_OK) lastError_ = curl_multi_strerror(r);
    return r == CURLM_OK;
}

bool CurlMulti::Poll(int milliseconds) {
    const CURLMcode r =
        curl_multi_poll(static_cast<CURLM*>(handle_), nullptr, 0, milliseconds, nullptr);
    if (r != CURLM_OK) lastError_ = curl_multi_strerror(r);
    return r == CURLM_OK;
}

CurlEasy* CurlMulti::TakeFinished() {
    int left = 0;
    // Messages other than CURLMSG_DONE are skipped; each call reports at most one finished
    // transfer, its result already recorded by EndTransfer, and the handle remains in the multi
    // until Remove.
    while (CURLMsg* message = curl_multi_info_read(static_cast<CURLM*>(handle_), &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        char* easy = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &easy);
        auto* done = reinterpret_cast<CurlEasy*>(easy);
        done->EndTransfer(message->data.result);
        return done;
    }
    return nullptr;
}

std::string CurlEscape(std::string_view bytes) {
    // An empty string comes back when libcurl returns null; otherwise its buffer is copied before
    // curl_free releases it.
    char* e = curl_easy_escape(nullptr, bytes.data(), static_cast<int>(bytes.size()));
    if (!e) return {};
    std::string out(e);
    curl_free(e);
    return out;
}

}  // namespace korv
