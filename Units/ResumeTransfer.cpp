// A single file's GET that resumes: the kept compressed bytes go through the
// decoder again before the request, and the response's status and
// Content-Range decide, before its first body byte, whether its body continues
// them.
#include <charconv>

#include "DownloaderThread.h"
#include "ResumedGet.h"

namespace korv {

namespace {

bool StartsWithNoCase(std::string_view line, std::string_view prefix) {
    if (line.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(line[i]) != lower(prefix[i])) return false;
    }
    return true;
}

std::string ValueAfter(std::string_view line, size_t nameLength) {
    line.remove_prefix(nameLength);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    return std::string(line);
}

}  // namespace

struct TDownloaderThread::ResumeCall {
    TDownloaderThread& job;
    ResumedGet& get;
    size_t entry;
    int64_t receivedBefore;  // the job's count before the kept bytes were replayed
    ResumeHead head;
    bool begun = false;
    bool refused = false;

    // The response's head decides what its body is; false refuses it.
    bool Begin() {
        begun = true;
        switch (get.Begin(head)) {
            case ResumedGet::Verdict::Refuse:
                refused = true;
                return false;
            case ResumedGet::Verdict::Restart:
                if (get.Fed()) job.RestartDecoder(entry, receivedBefore);
                return true;
            case ResumedGet::Verdict::Append:
                return true;
        }
        return true;
    }
};

size_t TDownloaderThread::ResumeHeaderCallback(char* data, size_t size, size_t count,
                                               void* userdata) {
    auto& call = *static_cast<ResumeCall*>(userdata);
    const size_t n = size * count;
    const std::string_view line(data, n);
    try {
        if (line.substr(0, 5) == "HTTP/") {
            // Each response's head stands alone (an interim one included).
            call.head = {};
            const size_t at = line.find(' ');
            if (at != std::string_view::npos) {
                std::from_chars(line.data() + at + 1, line.data() + n, call.head.status);
            }
        } else if (StartsWithNoCase(line, "content-range:")) {
            call.head.contentRange = ValueAfter(line, 14);
        } else if (StartsWithNoCase(line, "etag:")) {
            call.head.etag = ValueAfter(line, 5);
        } else if (StartsWithNoCase(line, "last-modified:")) {
            call.head.lastModified = ValueAfter(line, 14);
        }
        return n;
    } catch (...) {
        call.job.callbackFailure_ = Failure::FromException(std::current_exception());
        return CurlRefuse();
    }
}

size_t TDownloaderThread::ResumeWriteCallback(char* data, size_t size, size_t count,
                                              void* userdata) {
    auto& call = *static_cast<ResumeCall*>(userdata);
    const size_t n = size * count;
    try {
        if (!call.begun && !call.Begin()) return CurlRefuse();
        if (DecodeCallback(data, size, count, &call.job) != n) return CurlRefuse();
        call.get.Write(data, n);
        return n;
    } catch (...) {
        call.job.callbackFailure_ = Failure::FromException(std::current_exception());
        call.job.decoder_->Abandon();
        return CurlRefuse();
    }
}

void TDownloaderThread::RestartDecoder(size_t entry, int64_t received) {
    decoder_->Begin(entries_, entry);
    received_ = received;
    SetTotalPosition(received_);
    speedSample_ = received_;
    StartSpeedWindow();
}

StageResult TDownloaderThread::ResumableTransfer(CurlEasy& handle, size_t entry) {
    const File& file = entries_[entry];
    ResumedGet get(*kept_, file);
    ResumeCall call{*this, get, entry, received_, {}};
    std::vector<std::string> ask = get.Prepare([this](const char* data, size_t n) {
        return DecodeCallback(const_cast<char*>(data), 1, n, this) == n;
    });
    if (StageResult caught = TakeCallbackFailure()) return caught;
    // Kept bytes are trusted only once decoded: a damaged file goes, and the
    // whole body is asked for.
    if (get.Fed() && (ask.empty() || !decoder_->Settle())) {
        kept_->Drop(file);
        ask.clear();
        RestartDecoder(entry, call.receivedBefore);
    }
    if (decoder_->Current() != entry) {
        // The kept bytes held the whole stream: the file is decoded and checked.
        get.End(true);
        return std::nullopt;
    }
    // What the replay took is no speed of this line.
    speedSample_ = received_;
    StartSpeedWindow();

    handle.SetRequestHeaders(ask);
    handle.SetHeader(&ResumeHeaderCallback, &call);
    handle.SetWrite(&ResumeWriteCallback, &call);
    StageResult failed = Transfer(handle, url_, entry + 1);
    handle.SetRequestHeaders({});
    // A head without a body (a 416) still says what becomes of the kept bytes.
    if (!call.begun && call.head.status != 0) call.Begin();
    if (failed && call.refused) {
        Failure refusal =
            Failure::Of(FailureKind::Stream, url_ + ": " + get.Refusal(), Utf16ToUtf8(file.path));
        refusal.httpStatus = call.head.status;
        failed = std::move(refusal);
    }
    // A stream that ended (matched or not) or that the decoder refused needs
    // nothing kept; a cut one keeps it all for the next attempt.
    get.End(decoder_->Current() != entry || decoder_->Failed().has_value());
    return failed;
}

}  // namespace korv
