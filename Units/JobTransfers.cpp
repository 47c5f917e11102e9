// The job's transfers: files.xml into the manifest text, every other body into
// the stream decoder, both through the job's transfer client.
#include <string>

#include "DownloaderThread.h"
#include "Progress.h"
#include "Units/DecodedResponse.h"

namespace korv {

// Replays the response through the job's header and manifest write callbacks, with the job as
// their user pointer; End then reads the job's manifest text and records its status.
class TDownloaderThread::ManifestSink : public ITransferSink {
  public:
    explicit ManifestSink(TDownloaderThread& job) : job_(job) {}

    bool Begin(const ResponseHead& head) override {
        for (const std::string& line : head.lines) {
            // Copied because the callback takes a writable buffer; a callback that takes fewer
            // bytes than given refuses the whole response.
            std::string copy = line;
            if (HeaderCallback(copy.data(), 1, copy.size(), &job_) != copy.size()) return false;
        }
        return true;
    }

    bool Write(const char* data, size_t n) override {
        return ManifestWriteCallback(const_cast<char*>(data), 1, n, &job_) == n;
    }

    StageResult End(const TransferAttempt& attempt) override {
        // A failure a callback recorded wins over whatever the transfer reported.
        if (StageResult caught = job_.TakeCallbackFailure()) return caught;
        if (!attempt.ok) {
            Failure failure = attempt.failure;
            // Past kMaxManifestBytes, or refused by the attempt, the failure becomes TooLarge and
            // the library's own text is dropped.
            if (static_cast<int64_t>(job_.manifestText_.size()) > kMaxManifestBytes ||
                attempt.refused) {
                failure.kind = FailureKind::TooLarge;
                failure.what =
                    attempt.address + ": files.xml is larger than " + MegaBytes(kMaxManifestBytes);
                failure.systemText.clear();
            }
            return failure;
        }
        // The page of an error status is still read as the manifest; a cause
        // names the status if that fails.
        job_.manifestStatus_ = attempt.status;
        return std::nullopt;
    }

  private:
    TDownloaderThread& job_;
};

class TDownloaderThread::DecodeSink : public ITransferSink {
  public:
    DecodeSink(TDownloaderThread& job, size_t expectedEnd) : job_(job), expectedEnd_(expectedEnd) {}

    bool Write(const char* data, size_t n) override {
        try {
            return job_.decoder_->Feed(data, n);
        } catch (...) {
            job_.callbackFailure_ = Failure::FromException(std::current_exception());
            job_.decoder_->Abandon();
            return false;
        }
    }

    StageResult End(const TransferAttempt& attempt) override {
        if (StageResult caught = job_.TakeCallbackFailure()) return caught;
        return CheckDecodedResponse(attempt, *job_.decoder_, job_.entries_, expectedEnd_);
    }

  private:
    TDownloaderThread& job_;
    size_t expectedEnd_;
};

StageResult TDownloaderThread::FetchManifest() {
    url_ = Utf16ToUtf8(options_.serverAddress + u"files.xml");
    // Cleared so that this attempt's size check in End counts only what it received.
    manifestText_.clear();
    SetSpeed(UnicodeString());
    ApplyChannel();
    StartSpeedWindow();
    ManifestSink sink(*this);
    TransferRequest request;
    request.kind = TransferKind::Manifest;
    request.path = "files.xml";
    // On failure the status text and speed are left as they were; only success clears them.
    if (StageResult failed = client_->Perform(request, sink)) return failed;

    ClearStatusText();
    SetSpeed(UnicodeString());
    ShowLabels(false);
    ApplyChannel();
    return std::nullopt;
}

StageResult TDownloaderThread::FetchEntries(const TransferRequest& request) {
    // A fresh sink per request; the decoder and entries are the job's and must be ready before
    // this call.
    DecodeSink sink(*this, request.end);
    return client_->Perform(request, sink);
}

}  // namespace korv
