#include "DownloaderThread.h"

#include <cstdio>
#include <set>

#include "Units/ConcurrentGets.h"
#include "Units/DownloadPlan.h"
#include "Units/EngineAssert.h"
#include "Units/Progress.h"
#include "Units/StateFile.h"
#include "Units/Verification.h"
#include "platform/Dialogs.h"
#include "platform/Dispatcher.h"
#include "platform/Exception.h"
#include "platform/FileHandle.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/SystemError.h"

namespace korv {

namespace {

JobView ViewOf(const DownloadSettings& s, ITaskbar*& taskbar) {
    return {s.statusLabel, s.amountLabel,     s.speedLabel,  s.fileBar, s.totalBar,
            s.startButton, s.fullCheckButton, s.statusTexts, &taskbar};
}

JobOptions OptionsOf(const DownloadSettings& s, int64_t storedTimestamp, JobEnvironment env) {
    if (!env.folder.empty() && env.folder.has_filename()) env.folder /= "";
    return {s.serverAddress, s.gameExecutable,       s.backup,
            s.fullCheck,     s.skipPeerVerification, s.skipHostVerification,
            storedTimestamp, std::move(env),         s.network};
}

TransferRequest TransferOf(const DownloadRequest& r) {
    TransferRequest request;
    request.kind = r.IsBatch() ? TransferKind::Batch : TransferKind::SingleFile;
    request.path = r.path;
    request.post = r.post;
    request.mayResume = !r.IsBatch();
    request.first = r.first;
    request.end = r.end;
    return request;
}

}  // namespace

JobEnvironment JobEnvironment::Launcher() {
    JobEnvironment env;
    env.folder = ExecutableFolder();
    env.launcherName = ExecutableName();
    return env;
}

TDownloaderThread::TDownloaderThread(const DownloadSettings& settings, bool createSuspended,
                                     ITaskbar*& taskbar, int64_t& storedTimestamp)
    : TDownloaderThread(settings, taskbar, storedTimestamp, JobEnvironment::Launcher()) {
    if (!createSuspended) Start();
}

TDownloaderThread::TDownloaderThread(const DownloadSettings& settings, ITaskbar*& taskbar,
                                     int64_t& storedTimestamp, JobEnvironment environment)
    : options_(OptionsOf(settings, storedTimestamp, std::move(environment))),
      view_(ViewOf(settings, taskbar)),
      storedTimestamp_(storedTimestamp) {
    if (options_.serverAddress.empty() || options_.serverAddress.back() != u'/') {
        MessageBox(u"Address is not ending with \"/\"! (Did you use Packsmith?)", u"Error",
                   MB_ICONERROR);
        ExitProcess(1);
    }
    curlInitialised_ = CurlGlobalInit();
    KORV_ASSERT(curlInitialised_, "curl_global_init(CURL_GLOBAL_DEFAULT) == 0", kUnit);
    counterFrequency_ = QueryPerformanceFrequency();
    // The bars keep what they show until the job changes them; the manifest's
    // amount line reads the total bar's maximum as it stands.
    if (view_.totalBar) channel_.totalMax.value = view_.totalBar->Max();
    if (view_.fileBar) channel_.fileMax.value = view_.fileBar->Max();
    decoder_ = MakeStreamDecoder(DecodingOptions(), static_cast<IDecoderEvents&>(*this));
}

DecoderOptions TDownloaderThread::DecodingOptions() const {
    const JobEnvironment& env = options_.environment;
    return {Folder(),
            env.replaceSelf ? env.launcherName : UnicodeString(),
            env.freeSpaceReserve,
            env.freeSpace,
            env.decodeThreads,
            mismatches_};
}

TDownloaderThread::~TDownloaderThread() {
    // The stop request reaches the transfer and the hashing loops: freeing a
    // running job takes about a second, not the rest of the download.
    StopThread();
    decoder_.reset();
    client_.reset();
    if (curlInitialised_) CurlGlobalCleanup();
}

std::string TDownloaderThread::Folder() const {
    return PathToUtf8(options_.environment.folder);
}

void TDownloaderThread::SetStatus(int index, const UnicodeString& path) {
    channel_.status.Set({index, path, std::nullopt});
}

void TDownloaderThread::SetStatusText(int index, const UnicodeString& text) {
    channel_.status.Set({index, {}, text});
}

void TDownloaderThread::ClearStatusText() {
    channel_.status.Set({channel_.status.value.index, {}, UnicodeString()});
}

void TDownloaderThread::ApplyChannel() {
    Synchronize([this] { channel_.ApplyTo(view_); });
}

void TDownloaderThread::ApplyButtons() {
    Synchronize([this, enabled = buttonsEnabled_] {
        view_.startButton->SetEnabled(enabled);
        view_.fullCheckButton->SetEnabled(enabled);
    });
}

void TDownloaderThread::ShowLabels(bool visible) {
    Synchronize([this, visible] {
        view_.amountLabel->SetVisible(visible);
        view_.speedLabel->SetVisible(visible);
    });
}

TransferOptions TDownloaderThread::Transfers() const {
    return {options_.skipPeerVerification, options_.skipHostVerification,
            options_.environment.stallSeconds};
}

StageResult TDownloaderThread::TakeCallbackFailure() {
    StageResult taken;
    taken.swap(callbackFailure_);
    return taken;
}

void TDownloaderThread::EndFailed(Failure failure, FailedStatus status) {
    const bool unexpected = failure.kind == FailureKind::Unexpected;
    failure_ = std::move(failure);
    // Raised again by Execute: the standard error display shows it, and the
    // job ends without its end stage.
    if (unexpected) return;
    if (status == FailedStatus::FromList) SetStatus(stFailed);
    if (status == FailedStatus::EnglishText) SetStatusText(stFailed, kCouldNotUpdate);
    if (status != FailedStatus::Kept) ApplyChannel();
    EndStage();
}

void TDownloaderThread::Execute() {
    // The entry list belongs to this run alone.
    struct Release {
        TDownloaderThread& job;
        ~Release() {
            job.entries_.clear();
            job.decoder_->Abandon();
            job.folderLock_ = FolderLock();
        }
    } release{*this};
    try {
        RunStages();
    } catch (...) {
        failure_ = Failure::FromException(std::current_exception());
    }
    if (!failure_) {
        outcome_ = replacedItself_ ? JobOutcome::ReplacedItself
                   : downloaded_   ? JobOutcome::MayStart
                                   : JobOutcome::UpToDate;
        return;
    }
    outcome_ = failure_->kind == FailureKind::Stopped ? JobOutcome::Stopped : JobOutcome::Failed;
    if (failure_->kind == FailureKind::Unexpected) std::rethrow_exception(failure_->error);
    const std::string cause = failure_->Cause();
    if (!cause.empty() && options_.environment.causeToStandardError) {
        // There is no log file; whoever started the launcher from a terminal
        // sees why, players see the status line.
        std::fprintf(stderr, "Could not update files: %s\n", EscapeControls(cause).c_str());
    }
}

void TDownloaderThread::RunStages() {
    entries_.clear();
    failure_.reset();
    callbackFailure_.reset();
    downloaded_ = replacedItself_ = false;
    client_ = std::make_unique<TransferClient>(Utf16ToUtf8(options_.serverAddress), Transfers(),
                                               &StopRequest());
    if (!client_->Ready()) return EndFailed(NoHandleFailure(), FailedStatus::FromList);
    ShowLabels(true);
    // The last job's cause, if it failed, is not this one's.
    SetAmount(UnicodeString());
    buttonsEnabled_ = false;
    ApplyButtons();

    // One job per client folder: a second one would interleave its writes.
    folderLock_ = LockFolder(options_.environment.folder);
    if (folderLock_.Busy()) {
        return EndFailed(Failure::Of(FailureKind::FolderBusy,
                                     "another update of this folder is running", Folder()),
                         FailedStatus::FromList);
    }

    SetStatus(stDownloadingList);
    ApplyChannel();
    if (StageResult failed = FetchManifest()) {
        return EndFailed(std::move(*failed), FailedStatus::EnglishText);
    }
    if (StageResult failed = ManifestStage()) {
        return EndFailed(std::move(*failed), FailedStatus::EnglishText);
    }
    if (replacedItself_) return;

    const bool newer = manifestTimestamp_ > options_.storedTimestamp;
    const bool fullMode = options_.fullCheck || newer;
    if (fullMode && options_.backup) {
        const auto backup = InFolder(options_.environment.folder, u"backup");
        DeleteFolderTree(backup);
        CreateDir(backup);
    }
    if (StageResult failed = VerifyStage(fullMode)) {
        return EndFailed(std::move(*failed), FailedStatus::Kept);
    }
    PutLargeFirst(entries_);
    StageResult failed = DownloadFiles();
    if (!failed) failed = SweepRuntime();
    if (!failed && newer) failed = RecordState();
    if (failed) return EndFailed(std::move(*failed), FailedStatus::FromList);
    EndStage();
}

StageResult TDownloaderThread::ManifestStage() {
    ManifestReader reader;
    std::string error;
    if (!reader.Parse(manifestText_, error)) {
        MessageBox(U(error), u"Error in XML file!", MB_ICONERROR);
    }
    manifestTimestamp_ = reader.Timestamp();

    const std::optional<SelfEntry> self = reader.Self();
    if (self) {
        // The launcher may be replaced, but not by a file Qt or the script reads.
        if (std::string why = RefusedManifestPath(Utf8ToUtf16(self->path), {}); !why.empty()) {
            return Failure::Of(FailureKind::Manifest, std::move(why), self->path);
        }
        if (options_.environment.replaceSelf) {
            StageResult failed = SelfUpdateStage(*self);
            if (failed || replacedItself_) return failed;
        } else {
            // Not the launcher: its file is one more file of the client folder.
            UnicodeString path = Utf8ToText(self->path);
            std::optional<File> entry;
            if (!PathLeavesFolder(path)) {
                entry = File::Read(false, false, std::move(path), self->hash, self->size);
            }
            if (!entry) {
                return Failure::Of(FailureKind::Manifest,
                                   "files.xml has an unusable \"self\" entry: " + self->path,
                                   self->path);
            }
            entries_.push_back(std::move(*entry));
        }
    }
    const size_t firstRead = entries_.size();
    std::string cause;
    if (!reader.ReadEntries(entries_, cause)) {
        Failure failure = Failure::Of(FailureKind::Manifest, std::move(cause), url_);
        if (manifestStatus_ >= 400) {
            failure.httpStatus = manifestStatus_;
            failure.what = url_ + ": HTTP " + std::to_string(manifestStatus_) + "; " + failure.what;
        }
        return failure;
    }
    // The release names a file this system cannot hold: nothing is written.
    if (std::string unfit = FileNamesFollowWindowsRules() ? WindowsUnfitPaths(entries_) : "";
        !unfit.empty()) {
        return Failure::Of(FailureKind::Manifest, std::move(unfit));
    }
    return TakeRuntimeEntries(self, firstRead);
}

StageResult TDownloaderThread::VerifyStage(bool fullMode) {
    // Stopped before it began: verification does nothing, so the list is not a
    // work list. Nothing ran that a cause could name.
    if (Terminated()) return Failure::Of(FailureKind::Stopped, {});
    SetStatus(stChecking);
    SetTotalMax(static_cast<int64_t>(entries_.size()));
    SetTotalPosition(0);
    ApplyChannel();
    plannedTotal_ = VerifyFiles(entries_, {Folder(), fullMode, view_.totalBar, &StopRequest()});
    ClearStatusText();
    ApplyChannel();
    if (Terminated()) return Failure::Stop();
    return std::nullopt;
}

StageResult TDownloaderThread::CreateFolders() {
    std::set<UnicodeString> folders;
    for (const File& entry : entries_) {
        // On this platform "/" separates folders as well as "\".
        for (size_t at = entry.path.find_first_of(u"\\/"); at != UnicodeString::npos;
             at = entry.path.find_first_of(u"\\/", at + 1)) {
            folders.insert(entry.path.substr(0, at));
        }
    }
    for (const UnicodeString& folder : folders) {
        const auto path = InFolder(options_.environment.folder, folder);
        if (DirectoryExists(path)) continue;
        int error = 0;
        if (!CreateDir(path, &error)) {
            MessageBox(folder, IntToText(error), MB_OK);
            return Failure::System("cannot create the folder " + Utf16ToUtf8(folder),
                                   Utf16ToUtf8(folder), SystemError::FromCode(error));
        }
    }
    return std::nullopt;
}

StageResult TDownloaderThread::DownloadFiles() {
    auto fail = [this](Failure failure) -> StageResult {
        decoder_->Abandon();
        const auto& mismatched = decoder_->Mismatched();
        if (!mismatched.empty() && failure.kind != FailureKind::Unexpected) {
            std::string names;
            for (const auto& path : mismatched)
                names += (names.empty() ? "" : ", ") + Utf16ToUtf8(path);
            if (failure.file.empty()) failure.file = Utf16ToUtf8(mismatched.front());
            failure.more +=
                std::string(failure.Cause().empty() ? "" : "; ") + "digest mismatch for " + names;
        }
        return failure;
    };
    if (StageResult failed = CreateFolders()) return failed;
    if (entries_.empty()) {
        SetStatus(stUpToDate);
        ApplyChannel();
        return std::nullopt;
    }
    if (!ForceDirectories(
            InFolder(options_.environment.folder, FolderPart(options_.gameExecutable)))) {
        MessageBox(u"Nie utworzono dla run_custom", UnicodeString(), MB_ICONERROR);
    }
    // The planned total counts compressed bytes: less than the files need, so
    // a shortfall here is certain to fill the disk.
    const JobEnvironment& env = options_.environment;
    const int64_t free = env.freeSpace ? env.freeSpace(Folder()) : FreeSpace(Folder());
    if (free >= 0 && plannedTotal_ > free) {
        MessageBox(
            U("Not enough free disk space: the update needs at least " + MegaBytes(plannedTotal_) +
              ", the disk has " + MegaBytes(free) + " free. Free some space and start it again."),
            u"Error", MB_ICONERROR);
        return fail(Failure::Of(FailureKind::DiskSpace,
                                "not enough free disk space: " + MegaBytes(plannedTotal_) +
                                    " needed, " + MegaBytes(free) + " free",
                                Folder()));
    }
    Synchronize([this] {
        if (view_.taskbar && *view_.taskbar) (*view_.taskbar)->SetProgressState(TBPF_NORMAL);
    });

    received_ = 0;
    SetTotalPosition(0);
    SetTotalMax(plannedTotal_);
    ApplyChannel();
    StartSpeedWindow();

    const std::vector<DownloadRequest> requests =
        PlanDownloads(entries_, options_.serverAddress, options_.network.noBatch);
    decoder_->Begin(entries_, 0);
    std::vector<TransferRequest> concurrent;
    for (const DownloadRequest& r : requests) {
        if (r.concurrent) {
            concurrent.push_back(TransferOf(r));
            continue;
        }
        if (StageResult failed = FetchEntries(TransferOf(r))) return fail(std::move(*failed));
    }
    // Blocks still being decoded may yet fail the stage.
    if (!decoder_->Settle()) return fail(*decoder_->Failed());
    if (!concurrent.empty()) {
        ConcurrentGets gets(
            {Utf16ToUtf8(options_.serverAddress), Transfers(), &StopRequest(), DecodingOptions()},
            static_cast<IDecoderEvents&>(*this));
        if (StageResult failed = gets.Run(entries_, concurrent, decoder_->Started())) {
            return fail(std::move(*failed));
        }
    }
    // A mismatched file was not put in place: the job has not brought the
    // folder up to date, and the next run fetches it again.
    if (!decoder_->Mismatched().empty()) return fail(Failure::Of(FailureKind::DigestMismatch, {}));

    downloaded_ = true;
    SetStatus(stMayStart);
    ApplyChannel();
    return std::nullopt;
}

StageResult TDownloaderThread::RecordState() {
    // The files were renamed into place without an fsync each; one sync of the
    // file system makes them durable before data.dat says they are.
    SyncFileSystem(Folder());
    const auto path = StateFilePath(options_.environment.folder, options_.gameExecutable);
    try {
        WriteStateFile(path, manifestTimestamp_);
    } catch (const EFileError& error) {
        // The files are in place, but unrecorded the job is not done; it still
        // ends like any failed job, with the buttons enabled.
        return Failure::Of(FailureKind::FileSystem,
                           std::string("cannot record the update: ") + error.what(),
                           PathToUtf8(path));
    }
    Synchronize([this, t = manifestTimestamp_] { storedTimestamp_ = t; });
    return std::nullopt;
}

void TDownloaderThread::EndStage() {
    if (client_) client_->Close();
    decoder_->Abandon();
    // After a failure the amount line says why, so that a player sees it
    // without asking; the status line itself stays as players know it.
    const std::string cause = FailureCause();
    const bool failed = !cause.empty();
    Synchronize([this, failed] {
        view_.amountLabel->SetVisible(failed);
        view_.speedLabel->SetVisible(false);
    });
    SetFileMax(1);
    SetFilePosition(1);
    SetTotalMax(1);
    SetTotalPosition(1);
    SetAmount(failed ? Utf8ToUtf16(EscapeControls(cause)) : UnicodeString());
    SetSpeed(UnicodeString());
    ApplyChannel();
    Synchronize([this, hint = Utf8ToUtf16(cause)] {
        if (view_.taskbar && *view_.taskbar) (*view_.taskbar)->SetProgressState(TBPF_NOPROGRESS);
        // The whole text, for whoever asks the window.
        view_.statusLabel->SetHint(hint);
        view_.amountLabel->SetHint(hint);
    });
    buttonsEnabled_ = true;
    ApplyButtons();
    entries_.clear();
}

}  // namespace korv
