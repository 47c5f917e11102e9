#pragma once
// HTTP and HTTPS transfers (libcurl's easy interface is used only behind this
// header and in the .cpp files of the engine that set its options).

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "Units/Failure.h"
#include "Units/PeerCheck.h"

namespace korv {

// curl_global_init/cleanup, counted so that several jobs may exist.
bool CurlGlobalInit();
void CurlGlobalCleanup();

using CurlWriteFn = size_t (*)(char* data, size_t size, size_t count, void* userdata);

// What every transfer of a job sets beyond its address and callbacks.
struct TransferOptions {
    bool skipPeerVerification = false;
    bool skipHostVerification = false;
    // How long a transfer may go without receiving anything before it fails.
    long stallSeconds = 60;
};

// The kind of failure a libcurl result code is.
FailureKind TransferFailureKind(int curlCode);
// A libcurl result that another attempt may not meet: the connection refused,
// reset or cut, nothing received, a timeout or stall.
bool TransientTransferCode(int curlCode);

// The CA certificates a TLS transfer trusts. libcurl looks where the build
// machine's distribution keeps them; a launcher bundled with its own libcurl and
// started on another distribution (Fedora, openSUSE, Arch) would find nothing
// there and refuse every https server. builtIn is libcurl's own path; empty
// when it exists (or none is known), else the first of the other
// distributions' files that exists.
std::string PickCaBundle(std::string_view builtIn,
                         const std::function<bool(const std::string&)>& exists);

// The value that makes libcurl abort a transfer whatever the chunk's size was
// (0 would be accepted for an empty chunk).
size_t CurlRefuse();

// One easy handle.
class CurlEasy {
  public:
    CurlEasy();
    ~CurlEasy();
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    explicit operator bool() const { return handle_ != nullptr; }
    void Reset();
    void Cleanup();

    void SetUrl(const std::string& url);
    void SetWrite(CurlWriteFn fn, void* userdata);
    void SetHeader(CurlWriteFn fn, void* userdata);
    void SetPost(const std::string& fields);  // the string must outlive Perform
    // The TLS switches and the stall protection every transfer of the engine has.
    void ApplyCommonOptions(const TransferOptions& options);
    // The transfer ends within a second once *stop is raised.
    void SetStop(const std::atomic<bool>* stop);
    // HTTP/2 over TLS where the server offers it (ALPN), and in a multi
    // transfer, waiting for a connection that carries several transfers at
    // once rather than opening one more.
    void PreferMultiplexing();
    // true when libcurl reports success.
    bool Perform();
    // libcurl's text for the last failure, with its detail ("Couldn't connect
    // to server: Failed to connect to 127.0.0.1 port 1 ..."); empty after success.
    const std::string& LastError() const { return lastError_; }
    // True when the last transfer failed because a write callback refused data.
    bool Refused() const { return refused_; }
    // libcurl's result code of the last transfer (CURLcode).
    int LastCode() const { return lastCode_; }
    // The last transfer's failure, for the address it fetched.
    Failure LastFailure(const std::string& address) const;
    // The last response's HTTP status; 0 when none arrived.
    long ResponseCode() const;

  private:
    friend class CurlMulti;
    // What Perform does around the transfer; a CurlMulti calls them too.
    void BeginTransfer();
    bool EndTransfer(int code);

    void* handle_ = nullptr;
    PeerCheck peerCheck_;
    std::string lastError_;
    bool refused_ = false;
    int lastCode_ = 0;
    char errorBuffer_[256] = {};
};

// Several transfers at once on one thread (libcurl's multi interface): HTTP/2
// streams on one connection where the server offers it, otherwise up to
// maxConnections HTTP/1.1 keep-alive connections per host (libcurl has no
// HTTP/1.1 pipelining); transfers past these limits wait their turn.
class CurlMulti {
  public:
    CurlMulti(long maxStreams, long maxConnections);
    ~CurlMulti();
    CurlMulti(const CurlMulti&) = delete;
    CurlMulti& operator=(const CurlMulti&) = delete;

    explicit operator bool() const { return handle_ != nullptr; }
    // The easy handle must stay until Remove; false when libcurl refused it.
    bool Add(CurlEasy& easy);
    void Remove(CurlEasy& easy);
    // Moves every transfer as far as it can go without waiting; running is set
    // to the transfers not yet finished. False on an error of the multi handle.
    bool Perform(int& running);
    // Waits up to milliseconds for any transfer to have something to do.
    bool Poll(int milliseconds);
    // A finished transfer, its result taken as Perform takes it (LastError,
    // LastFailure); nullptr when none is left to report.
    CurlEasy* TakeFinished();
    // The multi handle's last error text.
    const std::string& LastError() const { return lastError_; }

  private:
    void* handle_ = nullptr;
    std::string lastError_;
};

// Percent-encoding without a handle (the batch bodies).
std::string CurlEscape(std::string_view bytes);

}  // namespace korv
