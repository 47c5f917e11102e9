#pragma once
// The one transfer client of a job: it prepares, performs and describes every
// transfer (files.xml, download.php batches, single files, the launcher's new
// copy) and hands each response to a sink. What a network that fails or must
// be shared asks for (retries, mirrors, resume, the speed limit) belongs here,
// not to the stages that ask for files.

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Units/Curl.h"
#include "Units/Failure.h"

namespace korv {

enum class TransferKind {
    Manifest,    // files.xml, from the primary address only
    Batch,       // a download.php POST
    SingleFile,  // one file's GET, on a handle of its own
    SelfUpdate,  // the launcher's new copy
};

struct TransferRequest {
    TransferKind kind = TransferKind::SingleFile;
    // Percent-encoded, relative to the server's address ("files.xml",
    // "download.php", "data/a.pak.bz2").
    std::string path;
    std::string post;  // the batch body; empty for a GET
    // Kept bytes of an earlier attempt may be asked for the rest (GETs only).
    bool mayResume = false;
    // The entries whose streams the body carries, one past the last.
    size_t first = 0;
    size_t end = 0;
};

// A response's status and header lines, as they arrived, before its body.
struct ResponseHead {
    long status = 0;
    std::vector<std::string> lines;  // the status line first; line ends kept

    // The first header called name (any case), its value without the blanks
    // around it; nothing when the response has none.
    std::optional<std::string> Header(std::string_view name) const;
};

// What one attempt came to.
struct TransferAttempt {
    std::string address;   // the URL asked
    bool ok = false;       // libcurl reported success
    bool refused = false;  // a sink's step refused data
    long status = 0;       // the HTTP status; 0 when none arrived
    Failure failure;       // libcurl's failure for address; used when !ok
};

// Where a response goes.
class ITransferSink {
  public:
    virtual ~ITransferSink() = default;
    // Once per response, after its headers and before its first body byte;
    // false refuses the body.
    virtual bool Begin(const ResponseHead& head) {
        (void)head;
        return true;
    }
    // Body bytes as they arrive; false refuses them.
    virtual bool Write(const char* data, size_t n) = 0;
    // The attempt has ended: nothing when the request is done, else why not.
    virtual StageResult End(const TransferAttempt& attempt) = 0;
};

// One attempt's callbacks on one handle: libcurl's header and write calls
// turned into the sink's steps. An exception a sink throws is kept, never
// thrown through libcurl. Also for handles driven by a multi loop.
class TransferCall {
  public:
    explicit TransferCall(ITransferSink& sink) : sink_(sink) {}
    TransferCall(const TransferCall&) = delete;
    TransferCall& operator=(const TransferCall&) = delete;

    // Points handle's header and write callbacks at this call.
    void Attach(CurlEasy& handle);
    // What a sink's step threw, taken once.
    StageResult TakeCaught();
    const ResponseHead& Head() const { return head_; }

  private:
    static size_t OnHeader(char* data, size_t size, size_t count, void* call);
    static size_t OnWrite(char* data, size_t size, size_t count, void* call);
    bool BeginOnce();

    ITransferSink& sink_;
    ResponseHead head_;
    bool begun_ = false;
    std::optional<Failure> caught_;
};

// A request's address on a server: address (ending with "/") + its path.
std::string RequestUrl(const std::string& address, const TransferRequest& request);
// Sets everything an attempt needs on handle: the address, the call's
// callbacks, the job's common options, the stop request and a batch's body
// (which must outlive the transfer).
void PrepareTransfer(CurlEasy& handle, const std::string& url, const TransferRequest& request,
                     const TransferOptions& options, const std::atomic<bool>* stop,
                     TransferCall& call);
// The finished attempt on handle, as libcurl reports it.
TransferAttempt DescribeAttempt(const CurlEasy& handle, const std::string& url, bool ok);

class TransferClient {
  public:
    // address: the server's primary address, ending with "/".
    TransferClient(std::string address, TransferOptions options, const std::atomic<bool>* stop);
    ~TransferClient();
    TransferClient(const TransferClient&) = delete;
    TransferClient& operator=(const TransferClient&) = delete;

    // False when libcurl could not create the shared handle.
    bool Ready() const;
    // Performs request, its body to sink; nothing when the sink says the
    // request is done.
    StageResult Perform(const TransferRequest& request, ITransferSink& sink);
    // Ends the shared handle and its connection.
    void Close();

  private:
    std::string address_;
    TransferOptions options_;
    const std::atomic<bool>* stop_;
    // Serves files.xml, the launcher and every batch, so that they share one
    // connection; single files each get a handle of their own.
    std::unique_ptr<CurlEasy> shared_;
};

// Why a transfer could not even be set up.
Failure NoHandleFailure();

}  // namespace korv
