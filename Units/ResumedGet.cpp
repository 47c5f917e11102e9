/*
 * Parses Content-Range and picks an If-Range validator, then drives one resumable attempt through
 * KeptDownloads in the order Prepare, Begin, Write for each body chunk, then End. Prepare replays
 * the kept bytes and builds Range and If-Range lines. Begin judges the response head and has the
 * store continue, start or forget the kept body. End drops a finished body, or closes the store so
 * the bytes stay for the next attempt. The destructor closes the store as well.
 */
#include "ResumedGet.h"

#include <charconv>

namespace korv {

namespace {

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::optional<int64_t> Number(std::string_view digits) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Nothing unless from_chars consumes the whole view.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<int64_t> ContentRangeStart(std::string_view value) {
    value = Trimmed(value);
    constexpr std::string_view unit = "bytes ";
    if (value.substr(0, unit.size()) != unit) return std::nullopt;
    value.remove_prefix(unit.size());
    const size_t dash = value.find('-');
    const size_t slash = value.find('/');
    // For "bytes 100-199/500" the view left is "100-199/500": dash 3 and slash 7 give first 100,
    // last 199 and length 500, so 100 is returned.
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
        return std::nullopt;
    }
    const std::optional<int64_t> first = Number(value.substr(0, dash));
    const std::optional<int64_t> last = Number(value.substr(dash + 1, slash - dash - 1));
    const std::string_view length = value.substr(slash + 1);
    if (!first || !last || *last < *first) return std::nullopt;
    if (length != "*") {
        const std::optional<int64_t> total = Number(length);
        // The last byte is counted from zero, so the total must exceed it.
        if (!total || *total <= *last) return std::nullopt;
    }
    return first;
}

std::string ValidatorOf(const ResumeHead& head) {
    // A weak ETag never matches an If-Range: the server would send it all.
    if (head.etag) {
        const std::string_view etag = Trimmed(*head.etag);
        // The "W/" prefix marks a weak ETag.
        if (etag.substr(0, 2) != "W/" && UsableValidator(etag)) return std::string(etag);
    }
    if (head.lastModified) {
        const std::string_view date = Trimmed(*head.lastModified);
        if (UsableValidator(date)) return std::string(date);
    }
    return {};
}

ResumedGet::~ResumedGet() {
    store_.Close();
}

std::vector<std::string> ResumedGet::Prepare(const Feed& feed) {
    replayed_ = 0;
    fed_ = false;
    refusal_.clear();
    kept_ = store_.Find(entry_);
    if (!kept_) return {};
    const bool whole = store_.Replay(entry_, [&](const char* data, size_t n) {
        // Set before feed runs, so a feed that refused its first chunk still counts as fed and the
        // decoder must be restarted.
        fed_ = true;
        if (!feed(data, n)) return false;
        replayed_ += static_cast<int64_t>(n);
        return true;
    });
    // A short or refused replay leaves nothing trustworthy: the kept body goes and no headers ask
    // for a range, so the whole body is fetched.
    if (!whole || replayed_ != kept_->size) {
        store_.Drop(entry_);
        kept_.reset();
        return {};
    }
    // 4096 replayed bytes ask for "Range: bytes=4096-".
    return {"Range: bytes=" + std::to_string(replayed_) + "-", "If-Range: " + kept_->validator};
}

void ResumedGet::Forget() {
    if (kept_) store_.Drop(entry_);
    kept_.reset();
}

ResumedGet::Verdict ResumedGet::Begin(const ResumeHead& head) {
    // Without kept bytes, only a 206 starting at 0 is accepted, and it starts a new kept body.
    const int64_t have = kept_ ? replayed_ : 0;
    if (head.status == 206) {
        const std::optional<int64_t> start =
            head.contentRange ? ContentRangeStart(*head.contentRange) : std::nullopt;
        // A missing or unreadable Content-Range is nullopt, which never equals have, so it
        // refuses.
        if (start != have) {
            Forget();
            refusal_ = "the response's Content-Range (" +
                       (head.contentRange ? *head.contentRange : std::string("none")) +
                       ") does not continue the " + std::to_string(have) + " bytes kept";
            return Verdict::Refuse;
        }
        if (kept_) {
            store_.Continue(entry_, have);
        } else {
            store_.Start(entry_, ValidatorOf(head));
        }
        return Verdict::Append;
    }
    // Any other status leaves the kept bytes untouched.
    if (head.status == 200 || head.status == 416) {
        // A new body, or none that could continue: the kept bytes are stale.
        Forget();
        if (head.status == 200) store_.Start(entry_, ValidatorOf(head));
    }
    // An error page of a busy server leaves the kept bytes for the next try.
    return Verdict::Restart;
}

void ResumedGet::End(bool fileComplete) {
    if (fileComplete) {
        store_.Drop(entry_);
    } else {
        store_.Close();
    }
}

}  // namespace korv
