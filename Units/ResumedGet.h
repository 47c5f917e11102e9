#pragma once
// One resumable GET of an entry's compressed body (a large single file or the
// launcher's new copy): what the request asks for, what the response's status
// and headers decide, and where its body goes besides the decoder. Before the
// request the kept bytes are replayed into the decoder from disk, so a 206
// that continues them streams straight on; any other answer restarts the
// decoder at the entry's first byte. Batches never resume.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Units/KeptDownloads.h"

namespace korv {

// A response's status and the headers resuming reads.
struct ResumeHead {
    long status = 0;
    std::optional<std::string> contentRange;
    std::optional<std::string> etag;
    std::optional<std::string> lastModified;
};

// The first byte that "Content-Range: bytes A-B/N" (or ".../*") names, or
// nothing when the value has another form.
std::optional<int64_t> ContentRangeStart(std::string_view value);
// What an If-Range may carry back: a strong ETag, else Last-Modified; empty
// when the response has neither (or one unfit for a header).
std::string ValidatorOf(const ResumeHead& head);

class ResumedGet {
  public:
    using Feed = std::function<bool(const char* data, size_t n)>;

    // What the response's head means for the body that follows.
    enum class Verdict {
        Append,   // a 206 that continues the replayed bytes
        Restart,  // decoded from its first byte (the decoder restarted first)
        Refuse,   // a 206 that does not continue them: the transfer fails
    };

    ResumedGet(KeptDownloads& store, const File& entry) : store_(store), entry_(entry) {}
    ~ResumedGet();
    ResumedGet(const ResumedGet&) = delete;
    ResumedGet& operator=(const ResumedGet&) = delete;

    // Before an attempt: replays the kept bytes into feed and gives the
    // request's extra header lines; none when nothing is kept or the kept
    // bytes would not replay (they are dropped; the decoder is then to be
    // restarted before the attempt). Replayed() counts what feed took.
    std::vector<std::string> Prepare(const Feed& feed);
    int64_t Replayed() const { return replayed_; }
    // True when Prepare fed bytes the decoder must forget before a Restart.
    bool Fed() const { return fed_; }

    // The response's head, once, before its body. A 416 or a 206 that does
    // not continue drops the kept bytes; a new body with a validator starts
    // being kept.
    Verdict Begin(const ResumeHead& head);
    // Why Begin refused, for the failure's cause.
    const std::string& Refusal() const { return refusal_; }
    // Body bytes as they arrive, after the decoder took them.
    void Write(const char* data, size_t n) { store_.Append(data, n); }
    // The attempt ended: a complete file (matched or not) needs no kept
    // bytes; otherwise they stay for the next attempt.
    void End(bool fileComplete);

  private:
    void Forget();

    KeptDownloads& store_;
    const File& entry_;
    std::optional<KeptBody> kept_;
    int64_t replayed_ = 0;
    bool fed_ = false;
    std::string refusal_;
};

}  // namespace korv
