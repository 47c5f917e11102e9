#pragma once
// HTTP and HTTPS transfers (libcurl's easy interface is used only behind this
// header and in the .cpp files of the engine that set its options).

#include <cstddef>
#include <string>
#include <string_view>

namespace korv {

struct DownloadSettings;

// curl_global_init/cleanup, counted so that several jobs may exist.
bool CurlGlobalInit();
void CurlGlobalCleanup();

using CurlWriteFn = size_t (*)(char* data, size_t size, size_t count, void* userdata);

// How long a transfer may go without receiving anything before it fails (60 s).
// Tests shorten it; nothing else changes it.
void SetTransferStallSeconds(long seconds);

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
    void ApplyCommonOptions(const DownloadSettings& settings);
    // true when libcurl reports success.
    bool Perform();
    const std::string& LastError() const { return lastError_; }

    // curl_easy_escape on this handle.
    std::string Escape(std::string_view bytes) const;

  private:
    void* handle_ = nullptr;
    std::string lastError_;
};

// Percent-encoding without a handle (the batch bodies).
std::string CurlEscape(std::string_view bytes);

}  // namespace korv
