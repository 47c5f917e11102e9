#include "ConcurrentGets.h"

#include <algorithm>

namespace korv {

namespace {

// How long the loop sleeps at most before it looks at the stop request.
constexpr int kPollMilliseconds = 100;

}  // namespace

struct ConcurrentGets::Response {
    ConcurrentGets* owner = nullptr;
    const DownloadRequest* request = nullptr;
    std::vector<File> range;  // the entry, then the end marker
    bool pooled = false;      // its decoder goes back for the next response
    CurlEasy easy;
    std::unique_ptr<IStreamDecoder> decoder;  // from the first body byte on
    // No exception may cross libcurl: the write callback keeps it here.
    StageResult caught;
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

size_t ConcurrentGets::Write(char* data, size_t size, size_t count, void* userdata) {
    auto& r = *static_cast<Response*>(userdata);
    const size_t n = size * count;
    try {
        if (!r.decoder) {
            r.decoder = r.owner->TakeDecoder(r.range.front(), r.pooled);
            r.decoder->Begin(r.range, 0);
        }
        return r.decoder->Feed(data, n) ? n : CurlRefuse();
    } catch (...) {
        r.caught = Failure::FromException(std::current_exception());
        if (r.decoder) r.decoder->Abandon();
        return CurlRefuse();
    }
}

StageResult ConcurrentGets::Judge(Response& r) {
    if (r.caught) return std::move(r.caught);
    const bool ok = r.easy.LastCode() == 0;
    IStreamDecoder* decoder = r.decoder.get();
    if (ok && decoder && decoder->EndOfInput() && decoder->Current() == 1) return std::nullopt;
    Failure failure;
    const std::string& what = r.request->url;
    if (decoder && decoder->Failed()) {
        failure = *decoder->Failed();
    } else if (!ok) {
        failure = r.easy.LastFailure(what);
    } else {
        const std::string path = Utf16ToUtf8(r.range.front().path);
        failure = Failure::Of(FailureKind::Stream,
                              what + ": the response ended before the stream of " + path, path);
    }
    const long code = r.easy.ResponseCode();
    if (code >= 400) {
        failure.httpStatus = code;
        failure.more += " (HTTP " + std::to_string(code) + " from " + what + ")";
    }
    return failure;
}

StageResult ConcurrentGets::Run(const std::vector<File>& entries,
                                const std::vector<DownloadRequest>& requests, bool stageBegun) {
    stageBegun_ = stageBegun;
    CurlMulti multi(kMaxStreams, kMaxConnections);
    if (!multi) {
        return Failure::Of(FailureKind::NoTransferHandle,
                           "libcurl could not create a transfer handle");
    }
    std::vector<std::unique_ptr<Response>> active;
    // Whatever ends the loop early: no transfer goes on, no temporary stays.
    auto stopAll = [&] {
        for (auto& r : active) {
            multi.Remove(r->easy);
            if (r->decoder) r->decoder->Abandon();
        }
        active.clear();
    };
    size_t next = 0;
    while (next < requests.size() || !active.empty()) {
        for (; next < requests.size() && active.size() < static_cast<size_t>(kMaxStreams); ++next) {
            const DownloadRequest& request = requests[next];
            auto r = std::make_unique<Response>();
            r->owner = this;
            r->request = &request;
            r->range = {entries[request.first], File::EndMarker()};
            if (!r->easy) {
                stopAll();
                return Failure::Of(FailureKind::NoTransferHandle,
                                   "libcurl could not create a transfer handle");
            }
            r->easy.SetUrl(request.url);
            r->easy.SetWrite(&Write, r.get());
            r->easy.ApplyCommonOptions(options_.transfers);
            r->easy.SetStop(options_.stop);
            r->easy.PreferMultiplexing();
            if (!multi.Add(r->easy)) {
                stopAll();
                return Failure::Of(FailureKind::Transfer, "libcurl: " + multi.LastError());
            }
            active.push_back(std::move(r));
        }
        if (options_.stop && options_.stop->load()) {
            stopAll();
            return Failure::Stop();
        }
        int running = 0;
        if (!multi.Perform(running)) {
            stopAll();
            return Failure::Of(FailureKind::Transfer, "libcurl: " + multi.LastError());
        }
        while (CurlEasy* done = multi.TakeFinished()) {
            const auto it = std::find_if(active.begin(), active.end(),
                                         [done](const auto& r) { return &r->easy == done; });
            if (it == active.end()) continue;
            std::unique_ptr<Response> r = std::move(*it);
            active.erase(it);
            multi.Remove(r->easy);
            if (StageResult failed = Judge(*r)) {
                if (r->decoder) r->decoder->Abandon();
                stopAll();
                return failed;
            }
            if (r->decoder && r->pooled) idle_.push_back(std::move(r->decoder));
        }
        if (!active.empty() && !multi.Poll(kPollMilliseconds)) {
            stopAll();
            return Failure::Of(FailureKind::Transfer, "libcurl: " + multi.LastError());
        }
    }
    return std::nullopt;
}

}  // namespace korv
