/*
 * Runs one request through a libcurl handle and hands the response to an ITransferSink. Perform
 * picks a handle, PrepareTransfer points it at the URL and hooks TransferCall's callbacks in, and
 * libcurl then calls OnHeader for each header line and OnWrite for each body chunk. OnHeader
 * gathers the lines of the current response into head_; the blank line that ends a final (non-1xx)
 * head begins the sink once, and OnWrite passes the body on. Exceptions raised inside the
 * callbacks are kept in the call and returned by Perform in place of the sink's own End result.
 */
#include "TransferClient.h"

#include <cctype>
#include <exception>
#include <utility>

namespace korv {

namespace {

// Byte-by-byte comparison ignoring case, used for header names; strings of different lengths never
// match.
bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string_view Trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// "HTTP/1.1 503 Service Unavailable" or "HTTP/2 200": the status; 0 for
// anything else.
long StatusOfLine(std::string_view line) {
    // Reads at most three digits after the first space: "HTTP/1.1 503 Service Unavailable" gives
    // 5, 50, then 503; a non-digit among them gives 0, so the line is not taken as a status line.
    if (line.substr(0, 5) != "HTTP/") return 0;
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) return 0;
    long status = 0;
    for (size_t i = space + 1; i < line.size() && i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        status = status * 10 + (line[i] - '0');
    }
    return status;
}

}  // namespace

// The first line whose trimmed name matches wins; lines without a colon, such as the status line,
// are skipped, and the value is trimmed of blanks and the line's CR LF.
std::optional<std::string> ResponseHead::Header(std::string_view name) const {
    for (const std::string& line : lines) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        if (SameLetters(Trimmed(std::string_view(line).substr(0, colon)), name)) {
            return std::string(Trimmed(std::string_view(line).substr(colon + 1)));
        }
    }
    return std::nullopt;
}

void TransferCall::Attach(CurlEasy& handle) {
    handle.SetHeader(&OnHeader, this);
    handle.SetWrite(&OnWrite, this);
}

StageResult TransferCall::TakeCaught() {
    StageResult taken;
    taken.swap(caught_);
    return taken;
}

// begun_ is set before the sink answers, so Begin runs at most once per call even when it refuses.
bool TransferCall::BeginOnce() {
    begun_ = true;
    return sink_.Begin(head_);
}

size_t TransferCall::OnHeader(char* data, size_t size, size_t count, void* userdata) {
    auto* call = static_cast<TransferCall*>(userdata);
    const size_t n = size * count;
    // Trailers after the body change nothing.
    if (call->begun_) return n;
    try {
        const std::string_view line(data, n);
        if (const long status = StatusOfLine(line)) {
            // A new response: an interim one (100 Continue) told nothing.
            call->head_ = ResponseHead{status, {}};
        }
        // A blank line ends a head. After "100 Continue" the head is skipped, and the next status
        // line replaces it before the sink sees anything.
        if (Trimmed(line).empty()) {
            if (call->head_.status >= 100 && call->head_.status < 200) return n;
            return call->BeginOnce() ? n : CurlRefuse();
        }
        call->head_.lines.emplace_back(line);
        return n;
    } catch (...) {
        call->caught_ = Failure::FromException(std::current_exception());
        return CurlRefuse();
    }
}

size_t TransferCall::OnWrite(char* data, size_t size, size_t count, void* userdata) {
    auto* call = static_cast<TransferCall*>(userdata);
    const size_t n = size * count;
    try {
        // A body whose head never ended with a blank line still begins the sink, with the lines
        // gathered so far.
        if (!call->begun_ && !call->BeginOnce()) return CurlRefuse();
        return call->sink_.Write(data, n) ? n : CurlRefuse();
    } catch (...) {
        call->caught_ = Failure::FromException(std::current_exception());
        return CurlRefuse();
    }
}

// The path is appended unchanged; no separator is inserted between the two.
std::string RequestUrl(const std::string& address, const TransferRequest& request) {
    return address + request.path;
}

void PrepareTransfer(CurlEasy& handle, const std::string& url, const TransferRequest& request,
                     const TransferOptions& options, const std::atomic<bool>* stop,
                     TransferCall& call) {
    handle.SetUrl(url);
    call.Attach(handle);
    handle.ApplyCommonOptions(options);
    handle.SetStop(stop);
    if (!request.post.empty()) handle.SetPost(request.post);
}

TransferAttempt DescribeAttempt(const CurlEasy& handle, const std::string& url, bool ok) {
    TransferAttempt attempt;
    attempt.address = url;
    attempt.ok = ok;
    attempt.refused = handle.Refused();
    attempt.status = handle.ResponseCode();
    attempt.failure = handle.LastFailure(url);
    return attempt;
}

Failure NoHandleFailure() {
    return Failure::Of(FailureKind::NoTransferHandle, "libcurl could not create a transfer handle");
}

TransferClient::TransferClient(std::string address, TransferOptions options,
                               const std::atomic<bool>* stop)
    : address_(std::move(address)),
      options_(options),
      stop_(stop),
      shared_(std::make_unique<CurlEasy>()) {}

TransferClient::~TransferClient() = default;

bool TransferClient::Ready() const {
    return shared_ && *shared_;
}

void TransferClient::Close() {
    if (shared_) shared_->Cleanup();
}

// A SingleFile request gets a fresh handle that dies with this call; every other kind reuses the
// shared handle.
StageResult TransferClient::Perform(const TransferRequest& request, ITransferSink& sink) {
    std::unique_ptr<CurlEasy> own;
    CurlEasy* handle = shared_.get();
    if (request.kind == TransferKind::SingleFile) {
        own = std::make_unique<CurlEasy>();
        handle = own.get();
    } else if (handle && *handle) {
        // A reset keeps the handle's connection for the next request.
        handle->Reset();
    }
    // Catches a handle that could not be created, fresh or shared, before any request is made.
    if (!handle || !*handle) return NoHandleFailure();

    const std::string url = RequestUrl(address_, request);
    TransferCall call(sink);
    PrepareTransfer(*handle, url, request, options_, stop_, call);
    const bool ok = handle->Perform();
    const TransferAttempt attempt = DescribeAttempt(*handle, url, ok);
    // A failure caught in a callback is returned first, and sink.End is then never called.
    if (StageResult caught = call.TakeCaught()) return caught;
    return sink.End(attempt);
}

}  // namespace korv
