// The job's transfers: files.xml into the manifest text, every other body into
// the stream decoder, both through the job's transfer client.
#include <string>

#include "DownloaderThread.h"
#include "Progress.h"
#include "Units/DecodedResponse.h"
#include "Units/DownloadPlan.h"

namespace korv {

class TDownloaderThread::ManifestSink : public ITransferSink {
  public:
    explicit ManifestSink(TDownloaderThread& job) : job_(job) {}

    bool Begin(const ResponseHead& head) override {
        for (const std::string& line : head.lines) {
            std::string copy = line;
            if (HeaderCallback(copy.data(), 1, copy.size(), &job_) != copy.size()) return false;
        }
        return true;
    }

    bool Write(const char* data, size_t n) override {
        return ManifestWriteCallback(const_cast<char*>(data), 1, n, &job_) == n;
    }

    StageResult End(const TransferAttempt& attempt) override {
        if (StageResult caught = job_.TakeCallbackFailure()) return caught;
        if (!attempt.ok) {
            Failure failure = attempt.failure;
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

    Rewound Rewind(TransferRequest&) override {
        job_.manifestText_.clear();
        return Rewound::Again;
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

    Rewound Rewind(TransferRequest& request) override {
        IStreamDecoder& decoder = *job_.decoder_;
        // The streams that ended whole are in place; the file left half
        // written goes. After a body the decoder refused (another address
        // may send better bytes) the request starts again from its first.
        const size_t at = decoder.Settle() ? decoder.Current() : request.first;
        if (at >= request.end) return Rewound::Done;
        // The bytes of the file that goes are counted again as they come.
        if (job_.openedEntry_ == at) job_.received_ = job_.receivedAtOpen_;
        decoder.Begin(job_.entries_, at);
        request.first = at;
        if (request.kind != TransferKind::Batch) return Rewound::Again;
        if (++batchFailures_ < 2) {
            request.post = BatchBody(job_.entries_, at, request.end);
            return Rewound::Again;
        }
        // A batch that failed twice: its files go one by one, this one first.
        request.kind = TransferKind::SingleFile;
        request.path = SingleFilePath(job_.entries_[at].path);
        request.post.clear();
        request.mayResume = true;
        request.end = at + 1;
        expectedEnd_ = request.end;
        return Rewound::Again;
    }

  private:
    TDownloaderThread& job_;
    size_t expectedEnd_;
    int batchFailures_ = 0;
};

StageResult TDownloaderThread::FetchManifest() {
    url_ = Utf16ToUtf8(options_.serverAddress + u"files.xml");
    manifestText_.clear();
    SetSpeed(UnicodeString());
    ApplyChannel();
    StartSpeedWindow();
    ManifestSink sink(*this);
    TransferRequest request;
    request.kind = TransferKind::Manifest;
    request.path = "files.xml";
    if (StageResult failed = client_->Perform(request, sink)) return failed;

    ClearStatusText();
    SetSpeed(UnicodeString());
    ShowLabels(false);
    ApplyChannel();
    return std::nullopt;
}

StageResult TDownloaderThread::FetchEntries(const TransferRequest& request) {
    DecodeSink sink(*this, request.end);
    if (request.mayResume) return FetchResumable(request, sink);
    return client_->Perform(request, sink);
}

StageResult TDownloaderThread::FetchPlanned(const std::vector<DownloadRequest>& requests) {
    for (const DownloadRequest& r : requests) {
        TransferRequest request;
        request.kind = r.IsBatch() ? TransferKind::Batch : TransferKind::SingleFile;
        request.path = r.path;
        request.post = r.post;
        request.mayResume = !r.IsBatch();
        request.first = r.first;
        request.end = r.end;
        if (StageResult failed = FetchEntries(request)) return failed;
        // A batch given up for single GETs: the rest of its files follow so.
        for (size_t at = decoder_->Current(); at < r.end; at = decoder_->Current()) {
            TransferRequest single;
            single.path = SingleFilePath(entries_[at].path);
            single.mayResume = true;
            single.first = at;
            single.end = at + 1;
            if (StageResult failed = FetchEntries(single)) return failed;
        }
    }
    return std::nullopt;
}

void TDownloaderThread::ShowWaiting(bool waiting) {
    // The string table is the window's: read on its thread.
    Synchronize([this, waiting] {
        const TStringList* texts = view_.statusTexts;
        const bool listed = texts && texts->size() > kWaitingRow && !(*texts)[kWaitingRow].empty();
        SetSpeed(!waiting ? UnicodeString() : listed ? (*texts)[kWaitingRow] : kWaitingText);
        channel_.ApplyTo(view_);
    });
}

}  // namespace korv
