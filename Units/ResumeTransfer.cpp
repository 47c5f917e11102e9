// A single file's GET that resumes. Its kept compressed bytes go through the
// decoder again before the request, so a 206 that continues them streams
// straight on; the response's status and Content-Range decide, before its
// first body byte, whether its body continues them.
#include "DownloaderThread.h"
#include "ResumedGet.h"

namespace korv {

class TDownloaderThread::ResumingSink : public ITransferSink {
  public:
    ResumingSink(TDownloaderThread& job, ITransferSink& decode, size_t entry)
        : job_(job),
          decode_(decode),
          entry_(entry),
          get_(*job.kept_, job.entries_[entry]),
          receivedBefore_(job.received_) {}

    // Replays what is kept into the decoder; true when that alone completed
    // the entry's stream.
    bool Replay() {
        replayed_ = true;
        headers_.clear();
        // Starting this stream over abandons whatever the decoder holds:
        // earlier streams still decoding go in place first. A failure found
        // meanwhile is the stage's, and the request's first chunk reports it.
        if (job_.kept_->Find(job_.entries_[entry_]) && !job_.decoder_->Settle()) return false;
        headers_ =
            get_.Prepare([this](const char* data, size_t n) { return decode_.Write(data, n); });
        // Kept bytes are trusted only once decoded: damaged ones go, and the
        // whole body is asked for.
        if (get_.Fed() && (headers_.empty() || !job_.decoder_->Settle())) {
            job_.kept_->Drop(job_.entries_[entry_]);
            headers_.clear();
            job_.RestartDecoder(entry_, receivedBefore_);
        }
        return job_.decoder_->Current() != entry_;
    }

    // The kept bytes held the whole stream: the file is decoded and checked.
    void Completed() { get_.End(true); }

    std::vector<std::string> BeforeAttempt() override {
        // A later attempt starts again from what is kept by then.
        if (!replayed_) {
            headers_.clear();
            if (job_.decoder_->Settle()) {
                job_.RestartDecoder(entry_, receivedBefore_);
                Replay();
            }
        }
        replayed_ = false;
        refused_ = false;
        // What the replay took is no speed of this line.
        job_.speedSample_ = job_.received_;
        job_.StartSpeedWindow();
        return headers_;
    }

    bool Begin(const ResponseHead& head) override {
        const ResumeHead resume{head.status, head.Header("Content-Range"), head.Header("ETag"),
                                head.Header("Last-Modified")};
        switch (get_.Begin(resume)) {
            case ResumedGet::Verdict::Refuse:
                refused_ = true;
                return false;
            case ResumedGet::Verdict::Restart:
                if (get_.Fed()) job_.RestartDecoder(entry_, receivedBefore_);
                break;
            case ResumedGet::Verdict::Append:
                break;
        }
        return decode_.Begin(head);
    }

    bool Write(const char* data, size_t n) override {
        if (!decode_.Write(data, n)) return false;
        get_.Write(data, n);
        return true;
    }

    // A retry or another address starts again from what is kept by then.
    Rewound Rewind(TransferRequest& request) override { return decode_.Rewind(request); }

    StageResult End(const TransferAttempt& attempt) override {
        StageResult result = decode_.End(attempt);
        if (result && refused_) {
            const File& file = job_.entries_[entry_];
            Failure refusal =
                Failure::Of(FailureKind::Stream, attempt.address + ": " + get_.Refusal(),
                            Utf16ToUtf8(file.path));
            refusal.httpStatus = attempt.status;
            result = std::move(refusal);
        }
        // A stream that ended (matched or not) or that the decoder refused
        // needs nothing kept; a cut one keeps it all for the next attempt.
        const IStreamDecoder& decoder = *job_.decoder_;
        get_.End(decoder.Current() != entry_ || decoder.Failed().has_value());
        return result;
    }

  private:
    TDownloaderThread& job_;
    ITransferSink& decode_;
    size_t entry_;
    ResumedGet get_;
    int64_t receivedBefore_;  // the job's count before the kept bytes were replayed
    std::vector<std::string> headers_;
    bool replayed_ = false;  // for the attempt about to start
    bool refused_ = false;
};

void TDownloaderThread::RestartDecoder(size_t entry, int64_t received) {
    decoder_->Begin(entries_, entry);
    received_ = received;
    SetTotalPosition(received_);
}

StageResult TDownloaderThread::FetchResumable(const TransferRequest& request,
                                              ITransferSink& decode) {
    ResumingSink sink(*this, decode, request.first);
    if (sink.Replay()) {
        sink.Completed();
        return TakeCallbackFailure();
    }
    return client_->Perform(request, sink);
}

}  // namespace korv
