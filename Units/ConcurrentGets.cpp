#include "ConcurrentGets.h"

#include <algorithm>

#include "Units/DecodedResponse.h"

namespace korv {

namespace {

// How long the loop sleeps at most before it looks at the stop request.
constexpr int kPollMilliseconds = 100;

}  // namespace

// One request in flight: its handle, and from its first body byte on, a
// decoder over its entry alone.
class ConcurrentGets::Response : public ITransferSink {
  public:
    Response(ConcurrentGets& owner, const TransferRequest& request, const File& entry)
        : owner_(owner), request_(request), range_{entry, File::EndMarker()} {}

    bool Start(CurlMulti& multi) {
        if (!easy_) return false;
        PrepareTransfer(easy_, url_, request_, owner_.options_.transfers, owner_.options_.stop,
                        call_);
        easy_.PreferMultiplexing();
        return multi.Add(easy_);
    }
    bool Is(const CurlEasy* easy) const { return easy == &easy_; }
    CurlEasy& Handle() { return easy_; }

    bool Write(const char* data, size_t n) override { return Decoder().Feed(data, n); }

    StageResult End(const TransferAttempt& attempt) override {
        return CheckDecodedResponse(attempt, Decoder(), range_, 1);
    }

    // Nothing when the file arrived whole.
    StageResult Finish() {
        const TransferAttempt attempt = DescribeAttempt(easy_, url_, easy_.LastCode() == 0);
        if (StageResult caught = call_.TakeCaught()) return caught;
        return End(attempt);
    }
    // Its decoder, for the next response; nothing when it is not to be reused.
    std::unique_ptr<IStreamDecoder> Release() {
        if (!pooled_) decoder_.reset();
        return std::move(decoder_);
    }
    void Abandon() {
        if (decoder_) decoder_->Abandon();
    }

  private:
    IStreamDecoder& Decoder() {
        if (!decoder_) {
            decoder_ = owner_.TakeDecoder(range_.front(), pooled_);
            decoder_->Begin(range_, 0);
        }
        return *decoder_;
    }

    ConcurrentGets& owner_;
    const TransferRequest& request_;
    std::vector<File> range_;  // the entry, then the end marker
    std::string url_ = RequestUrl(owner_.options_.address, request_);
    CurlEasy easy_;
    TransferCall call_{*this};
    std::unique_ptr<IStreamDecoder> decoder_;
    bool pooled_ = false;
};

ConcurrentGets::ConcurrentGets(ConcurrentGetsOptions options, IDecoderEvents& events)
    : options_(std::move(options)), events_(events) {
    options_.decoder.threads = 1;
}

ConcurrentGets::~ConcurrentGets() = default;

void ConcurrentGets::FileOpened(const File& entry, bool) {
    // Every decoder opens its file as its first: only the stage's first is.
    const bool first = !stageBegun_;
    stageBegun_ = true;
    events_.FileOpened(entry, first);
}

void ConcurrentGets::ChunkDecoded(size_t n, uint64_t totalIn) {
    events_.ChunkDecoded(n, totalIn);
}

std::unique_ptr<IStreamDecoder> ConcurrentGets::TakeDecoder(const File& entry, bool& pooled) {
    // The launcher's name matters for the stage's first file alone: that one
    // gets a decoder of its own that knows it.
    pooled = stageBegun_ || entry.path != options_.decoder.launcherName;
    if (!pooled) return MakeStreamDecoder(options_.decoder, *this);
    if (!idle_.empty()) {
        std::unique_ptr<IStreamDecoder> decoder = std::move(idle_.back());
        idle_.pop_back();
        return decoder;
    }
    DecoderOptions anyName = options_.decoder;
    anyName.launcherName.clear();
    return MakeStreamDecoder(anyName, *this);
}

StageResult ConcurrentGets::Run(const std::vector<File>& entries,
                                const std::vector<TransferRequest>& requests, bool stageBegun) {
    stageBegun_ = stageBegun;
    CurlMulti multi(kMaxStreams, kMaxConnections);
    if (!multi) return NoHandleFailure();
    std::vector<std::unique_ptr<Response>> active;
    // Whatever ends the loop early: no transfer goes on, no temporary stays.
    auto stopAll = [&](Failure failure) -> StageResult {
        for (auto& r : active) {
            multi.Remove(r->Handle());
            r->Abandon();
        }
        active.clear();
        return failure;
    };
    auto multiFailure = [&] {
        return Failure::Of(FailureKind::Transfer, "libcurl: " + multi.LastError());
    };
    size_t next = 0;
    while (next < requests.size() || !active.empty()) {
        for (; next < requests.size() && active.size() < static_cast<size_t>(kMaxStreams); ++next) {
            const TransferRequest& request = requests[next];
            auto r = std::make_unique<Response>(*this, request, entries[request.first]);
            if (!r->Handle()) return stopAll(NoHandleFailure());
            if (!r->Start(multi)) return stopAll(multiFailure());
            active.push_back(std::move(r));
        }
        if (options_.stop && options_.stop->load()) return stopAll(Failure::Stop());
        int running = 0;
        if (!multi.Perform(running)) return stopAll(multiFailure());
        while (CurlEasy* done = multi.TakeFinished()) {
            const auto it = std::find_if(active.begin(), active.end(),
                                         [done](const auto& r) { return r->Is(done); });
            if (it == active.end()) continue;
            std::unique_ptr<Response> r = std::move(*it);
            active.erase(it);
            multi.Remove(r->Handle());
            if (StageResult failed = r->Finish()) {
                r->Abandon();
                return stopAll(std::move(*failed));
            }
            if (auto decoder = r->Release()) idle_.push_back(std::move(decoder));
        }
        if (!active.empty() && !multi.Poll(kPollMilliseconds)) return stopAll(multiFailure());
    }
    return std::nullopt;
}

}  // namespace korv
