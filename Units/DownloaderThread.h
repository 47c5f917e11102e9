#pragma once
// The update job: one run that brings the client folder up to date with the
// update server, on its own thread, reporting to the window through its progress
// channel. It runs the parts (manifest, verification, plan, decoder, state file,
// self-update) in order; each part has its own unit and interface.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Units/BoundedText.h"
#include "Units/Curl.h"
#include "Units/Failure.h"
#include "Units/Manifest.h"
#include "Units/NetworkPolicy.h"
#include "Units/ProgressChannel.h"
#include "Units/RuntimeFolder.h"
#include "Units/StreamDecoder.h"
#include "Units/TransferClient.h"
#include "platform/FileSystem.h"
#include "platform/Thread.h"

namespace korv {

struct DownloadSettings {
    UnicodeString serverAddress;
    UnicodeString gameExecutable;
    bool backup = false;
    bool fullCheck = false;
    ILabel* statusLabel = nullptr;
    ILabel* amountLabel = nullptr;
    ILabel* speedLabel = nullptr;
    IProgressBar* fileBar = nullptr;
    IProgressBar* totalBar = nullptr;
    IButton* startButton = nullptr;
    IButton* fullCheckButton = nullptr;
    const TStringList* statusTexts = nullptr;
    bool skipPeerVerification = false;
    bool skipHostVerification = false;
    NetworkPolicy network;
};

// Where and how a job runs, beyond what the window's settings say.
struct JobEnvironment {
    // The client folder, absolute, ending with "/", as the system names it:
    // the data's "\" rule never applies to it.
    std::filesystem::path folder;
    UnicodeString launcherName;  // the running launcher's file name in it
    // The "self" entry replaces the running launcher; otherwise (a headless
    // run) it is one more file of the client folder.
    bool replaceSelf = true;
    int64_t freeSpaceReserve = 256 * 1024 * 1024;
    FreeSpaceQuery freeSpace;  // empty: the file system's own figure
    bool causeToStandardError = true;
    // Threads that decode downloads; 0: every logical processor the process
    // may run on, 1: on the transfer's own thread.
    unsigned decodeThreads = 0;
    // How long a transfer may go without receiving anything before it fails.
    long stallSeconds = 60;

    // The running launcher's own folder and name.
    static JobEnvironment Launcher();
};

// The values a job runs with.
struct JobOptions {
    UnicodeString serverAddress;
    UnicodeString gameExecutable;
    bool backup = false;
    bool fullCheck = false;
    bool skipPeerVerification = false;
    bool skipHostVerification = false;
    int64_t storedTimestamp = 0;  // as it stood when the job was made
    JobEnvironment environment;
    NetworkPolicy network;
};

// How a job ended; read once it has.
enum class JobOutcome {
    // Nothing had to be downloaded: the folder was complete (status 7).
    UpToDate,
    // Files were downloaded and the folder is complete now (status 6). Like
    // UpToDate, the Start button is enabled and the game may start.
    MayStart,
    // A stage failed (status 3), or an unexpected error ended the job.
    Failed,
    // The stop request (the window freeing the job, a close) ended it early.
    Stopped,
    // The self-update started the script that replaces the launcher.
    ReplacedItself,
};

// Whether the game may start after a job that ended so.
inline bool FolderComplete(JobOutcome outcome) {
    return outcome == JobOutcome::UpToDate || outcome == JobOutcome::MayStart;
}

class TDownloaderThread : public TThread, private IDecoderEvents {
  public:
    // The launcher's job: its client folder is the launcher's own. Ends the
    // process with exit code 1 when the address does not end with "/".
    TDownloaderThread(const DownloadSettings& settings, bool createSuspended, ITaskbar*& taskbar,
                      int64_t& storedTimestamp);
    // A job on another folder (packsmith update, tests); created suspended.
    TDownloaderThread(const DownloadSettings& settings, ITaskbar*& taskbar,
                      int64_t& storedTimestamp, JobEnvironment environment);
    ~TDownloaderThread() override;

    // --- progress channel (job thread) ---
    void SetFilePosition(int64_t v) { channel_.filePosition.Set(v); }
    void SetFileMax(int64_t v) { channel_.fileMax.Set(v); }
    void SetTotalPosition(int64_t v) { channel_.totalPosition.Set(v); }
    void SetTotalMax(int64_t v) { channel_.totalMax.Set(v); }
    void SetStatus(int index, const UnicodeString& path = {});
    void SetStatusText(int index, const UnicodeString& text);
    void ClearStatusText();
    void SetAmount(const UnicodeString& text) { channel_.amount.Set(text); }
    void SetSpeed(const UnicodeString& text) { channel_.speed.Set(text); }
    // Synchronous calls into the UI thread.
    void ApplyChannel();
    void ApplyButtons();
    void ShowLabels(bool visible);

    // --- bounded conversions for paths ---
    static UnicodeString Utf8ToText(std::string_view bytes) { return korv::Utf8ToText(bytes); }
    static std::string TextToUtf8(std::u16string_view text) { return korv::TextToUtf8(text); }

    // --- transfer callbacks ---
    static size_t HeaderCallback(char* data, size_t size, size_t count, void* job);
    static size_t ManifestWriteCallback(char* data, size_t size, size_t count, void* job);

    // --- what the caller reads once the job has ended ---
    JobOutcome Outcome() const { return outcome_; }
    // Why the job did not complete; nothing when it did.
    const std::optional<Failure>& Failed() const { return failure_; }
    // Its cause line (empty when it completed, or for an unexpected error):
    // the libcurl error, the HTTP status, the file, the system's text.
    std::string FailureCause() const { return failure_ ? failure_->Cause() : std::string(); }
    int64_t ManifestTimestamp() const { return manifestTimestamp_; }
    const JobOptions& Options() const { return options_; }

  protected:
    void Execute() override;

  private:
    // How a failure shows in the status line.
    enum class FailedStatus {
        FromList,     // status 3, the list's text
        EnglishText,  // status 3 with the English text, whatever the language
        Kept,         // the status stays as it is
    };

    class ManifestSink;
    class DecodeSink;

    void RunStages();
    StageResult FetchManifest();
    // Sets replacedItself_ when the self-update started its script.
    StageResult ManifestStage();
    StageResult SelfUpdateStage(const SelfEntry& self);
    StageResult VerifyStage(bool fullMode);
    // Refuses the paths the launcher keeps for itself; marks and lists the
    // runtime's entries before verification shrinks the list.
    StageResult TakeRuntimeEntries(const std::optional<SelfEntry>& self, size_t firstRead);
    StageResult SweepRuntime();
    StageResult CreateFolders();
    StageResult DownloadFiles();
    // Performs request, its body to the decoder.
    StageResult FetchEntries(const TransferRequest& request);
    StageResult RecordState();
    // Shows the failure and runs the end stage; an unexpected error skips both.
    void EndFailed(Failure failure, FailedStatus status);
    void EndStage();
    // What a transfer callback caught, taken once the transfer returned.
    StageResult TakeCallbackFailure();
    TransferOptions Transfers() const;
    DecoderOptions DecodingOptions() const;
    std::string Folder() const;  // the client folder as a file-system path

    void FileOpened(const File& entry, bool first) override;
    void ChunkDecoded(size_t n, uint64_t totalIn) override;
    void StartSpeedWindow();
    void ProgressStep(size_t n, uint64_t fileIn);

    JobOptions options_;
    JobView view_;
    int64_t& storedTimestamp_;  // the window's; touched on the UI thread only
    bool buttonsEnabled_ = false;
    std::string url_;
    std::string manifestText_;
    long manifestStatus_ = 0;  // the HTTP status files.xml came with
    int64_t manifestTimestamp_ = 0;
    std::vector<File> entries_;
    RuntimeListing runtimeListing_;  // the manifest's files in the runtime folders
    int64_t received_ = 0;
    int64_t plannedTotal_ = 0;
    int64_t counterFrequency_ = 1;
    int64_t speedStart_ = 0;
    int64_t now_ = 0;
    int64_t speedSample_ = 0;
    int64_t lastApply_ = 0;  // when ProgressStep last applied the channel
    ProgressChannel channel_;
    std::unique_ptr<TransferClient> client_;
    std::unique_ptr<IStreamDecoder> decoder_;
    // Every decoder of the job lists its mismatches here: one box, one cause.
    std::shared_ptr<std::vector<UnicodeString>> mismatches_ =
        std::make_shared<std::vector<UnicodeString>>();
    FolderLock folderLock_;
    std::optional<Failure> failure_;
    // No exception may cross libcurl: a callback keeps it here.
    std::optional<Failure> callbackFailure_;
    bool downloaded_ = false;  // the download stage fetched files
    bool replacedItself_ = false;
    JobOutcome outcome_ = JobOutcome::Failed;
    bool curlInitialised_ = false;
};

}  // namespace korv
