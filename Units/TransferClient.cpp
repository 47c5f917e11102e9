#include "TransferClient.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <random>
#include <thread>
#include <utility>

#include "Units/RateLimiter.h"
#include "Units/RetryPolicy.h"

namespace korv {

namespace {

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
    handle.SetRequestHeaders(sink_.BeforeAttempt());
}

StageResult TransferCall::TakeCaught() {
    StageResult taken;
    taken.swap(caught_);
    return taken;
}

bool TransferCall::BeginOnce() {
    begun_ = true;
    if (refuse_ && refuse_(head_.status)) {
        statusRefused_ = true;
        return false;
    }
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
        if (!call->begun_ && !call->BeginOnce()) return CurlRefuse();
        if (call->meter_) call->meter_(n);
        return call->sink_.Write(data, n) ? n : CurlRefuse();
    } catch (...) {
        call->caught_ = Failure::FromException(std::current_exception());
        return CurlRefuse();
    }
}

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

Failure StatusFailure(const std::string& url, long status) {
    Failure f = Failure::Of(FailureKind::Transfer, url, url);
    f.systemText = "the server answered HTTP " + std::to_string(status);
    f.httpStatus = status;
    return f;
}

bool OtherAddressMayServe(const Failure& failure) {
    switch (failure.kind) {
        case FailureKind::Connection:
        case FailureKind::Tls:
        case FailureKind::TimedOut:
        case FailureKind::Transfer:
        case FailureKind::Stream:
            return true;
        default:
            return false;
    }
}

Failure NoHandleFailure() {
    return Failure::Of(FailureKind::NoTransferHandle, "libcurl could not create a transfer handle");
}

TransferClient::TransferClient(std::string address, TransferOptions options,
                               const std::atomic<bool>* stop, NetworkPolicy policy)
    : options_(options),
      stop_(stop),
      retries_(std::clamp(policy.retries, 0, kMaxRetries)),
      shared_(std::make_unique<CurlEasy>()) {
    addresses_.push_back(std::move(address));
    for (std::string& mirror : policy.mirrors) addresses_.push_back(std::move(mirror));
    failed_.assign(addresses_.size(), false);
    unit_ = [engine = std::make_shared<std::mt19937_64>(std::random_device{}())] {
        return std::uniform_real_distribution<double>(0.0, 1.0)(*engine);
    };
}

TransferClient::~TransferClient() = default;

bool TransferClient::Ready() const {
    return shared_ && *shared_;
}

void TransferClient::Close() {
    if (shared_) shared_->Cleanup();
}

std::vector<size_t> TransferClient::Order(TransferKind kind) const {
    // files.xml names the digests that make a mirror's files safe: only the
    // primary address gives it.
    if (kind == TransferKind::Manifest) return {0};
    std::vector<size_t> order;
    for (size_t i = 0; i < addresses_.size(); ++i) {
        if (!failed_[i]) order.push_back(i);
    }
    for (size_t i = 0; i < addresses_.size(); ++i) {
        if (failed_[i]) order.push_back(i);
    }
    return order;
}

bool TransferClient::Wait(std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (stop_ && stop_->load()) return false;
        const auto left = until - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return true;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(100)));
    }
}

Failure TransferClient::Named(Failure failure, const std::vector<size_t>& tried) const {
    if (tried.size() < 2) return failure;
    std::string list;
    for (size_t i : tried) list += (list.empty() ? "" : ", ") + addresses_[i];
    failure.more += " (tried " + list + ")";
    return failure;
}

TransferClient::Outcome TransferClient::Attempt(const TransferRequest& request, size_t address,
                                                ITransferSink& sink, bool refuseErrors,
                                                bool refuseTransient) {
    std::unique_ptr<CurlEasy> own;
    CurlEasy* handle = shared_.get();
    if (request.kind == TransferKind::SingleFile) {
        own = std::make_unique<CurlEasy>();
        handle = own.get();
    } else if (handle && *handle) {
        // A reset keeps the handle's connection for the next request.
        handle->Reset();
    }
    if (!handle || !*handle) return {NoHandleFailure(), std::nullopt};

    const std::string url = RequestUrl(addresses_[address], request);
    TransferCall call(sink);
    if (refuseErrors || refuseTransient) {
        call.RefuseStatus([refuseErrors, refuseTransient](long status) {
            return (refuseErrors && status >= 400) || (refuseTransient && TransientStatus(status));
        });
    }
    Meter(call);
    PrepareTransfer(*handle, url, request, options_, stop_, call);
    const bool ok = handle->Perform();
    const TransferAttempt attempt = DescribeAttempt(*handle, url, ok);
    Outcome outcome;
    outcome.retryAfter = call.Head().Header("Retry-After");
    if (StageResult caught = call.TakeCaught()) {
        outcome.failure = std::move(caught);
    } else if (call.StatusRefused()) {
        outcome.failure = StatusFailure(url, call.Head().status);
    } else {
        outcome.failure = sink.End(attempt);
    }
    return outcome;
}

void TransferClient::Meter(TransferCall& call) {
    call.Meter([this](size_t n) {
        received_.fetch_add(static_cast<int64_t>(n), std::memory_order_relaxed);
        if (limiter_) limiter_->Take(n, stop_);
    });
}

StageResult TransferClient::Perform(const TransferRequest& request, ITransferSink& sink) {
    TransferRequest current = request;
    const std::vector<size_t> order = Order(request.kind);
    std::vector<size_t> tried;
    size_t next = 0;  // in order
    size_t address = order[next++];
    int retry = 0;
    for (;;) {
        if (std::find(tried.begin(), tried.end(), address) == tried.end()) {
            tried.push_back(address);
        }
        const bool otherAddress = next < order.size();
        Outcome outcome = Attempt(current, address, sink, otherAddress, retry < retries_);
        if (!outcome.failure) return std::nullopt;
        Failure failure = std::move(*outcome.failure);
        if (!OtherAddressMayServe(failure)) return Named(std::move(failure), tried);
        if (request.kind != TransferKind::Manifest) failed_[address] = true;
        if (otherAddress) {
            // Each address once before any is asked again, and at once.
            address = order[next++];
        } else if (retry < retries_ && TransientFailure(failure)) {
            std::optional<std::chrono::milliseconds> after;
            if (outcome.retryAfter) {
                after = RetryAfter(*outcome.retryAfter, std::chrono::system_clock::now());
            }
            const std::chrono::milliseconds wait = RetryWait(retry, unit_(), after);
            ++retry;
            if (waiting_) waiting_(true);
            const bool waited = Wait(wait);
            if (waiting_) waiting_(false);
            if (!waited) return Failure::Stop();
        } else {
            return Named(std::move(failure), tried);
        }
        switch (sink.Rewind(current)) {
            case Rewound::Again:
                break;
            case Rewound::Done:
                return std::nullopt;
            case Rewound::Cannot:
                return Named(std::move(failure), tried);
        }
    }
}

}  // namespace korv
