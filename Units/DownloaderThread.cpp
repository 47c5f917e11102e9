#include "DownloaderThread.h"

#include <cstdio>
#include <set>

#include "Units/DownloadPlan.h"
#include "Units/EngineAssert.h"
#include "Units/StateFile.h"
#include "Units/Verification.h"
#include "platform/Dialogs.h"
#include "platform/Dispatcher.h"
#include "platform/Exception.h"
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
    return {s.serverAddress,        s.gameExecutable,       s.backup,        s.fullCheck,
            s.skipPeerVerification, s.skipHostVerification, storedTimestamp, std::move(env)};
}

// Rounded up; sizes come from the server, so the sum may be the largest value.
std::string MegaBytes(int64_t bytes) {
    return std::to_string(bytes / 1'000'000 + (bytes % 1'000'000 > 0 ? 1 : 0)) + " MB";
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
    const JobEnvironment& env = options_.environment;
    decoder_ = MakeStreamDecoder(
        DecoderOptions{Folder(), env.replaceSelf ? env.launcherName : UnicodeString(),
                       env.freeSpaceReserve, env.freeSpace, env.decodeThreads},
        static_cast<IDecoderEvents&>(*this));
}

TDownloaderThread::~TDownloaderThread() {
    // The stop request reaches the transfer and the hashing loops: freeing a
    // running job takes about a second, not the rest of the download.
    StopThread();
    decoder_.reset();
    curl_.reset();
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

void TDownloaderThread::FailTransfer(std::string cause) {
    cause_ = std::move(cause);
    SetStatusText(stFailed, kCouldNotUpdate);
    ApplyChannel();
}

void TDownloaderThread::Fail(std::string cause) {
    cause_ = std::move(cause);
    SetStatus(stFailed);
    ApplyChannel();
}

void TDownloaderThread::RethrowCallbackError() {
    if (callbackError_) {
        auto error = callbackError_;
        callbackError_ = nullptr;
        std::rethrow_exception(error);
    }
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
    RunStages();
    if (!cause_.empty() && options_.environment.causeToStandardError) {
        // There is no log file; whoever started the launcher from a terminal
        // sees why, players see the status line.
        std::fprintf(stderr, "Could not update files: %s\n", EscapeControls(cause_).c_str());
    }
}

void TDownloaderThread::RunStages() {
    entries_.clear();
    cause_.clear();
    curl_ = std::make_unique<CurlEasy>();
    if (!*curl_) {
        Fail("libcurl could not create a transfer handle");
        EndStage();
        return;
    }
    ShowLabels(true);
    // The last job's cause, if it failed, is not this one's.
    SetAmount(UnicodeString());
    buttonsEnabled_ = false;
    ApplyButtons();

    // One job per client folder: a second one would interleave its writes.
    folderLock_ = LockFolder(options_.environment.folder);
    if (folderLock_.Busy()) {
        Fail("another update of this folder is running");
        EndStage();
        return;
    }

    SetStatus(stDownloadingList);
    ApplyChannel();
    if (!FetchManifest()) {
        EndStage();
        return;
    }

    switch (ManifestStage()) {
        case ManifestResult::Ok:
            break;
        case ManifestResult::Replaced:
            return;
        case ManifestResult::Unusable:
        case ManifestResult::SelfUpdateFailed:
            EndStage();
            return;
    }

    const bool newer = manifestTimestamp_ > options_.storedTimestamp;
    const bool fullMode = options_.fullCheck || newer;
    if (fullMode && options_.backup) {
        const auto backup = InFolder(options_.environment.folder, u"backup");
        DeleteFolderTree(backup);
        CreateDir(backup);
    }
    if (!VerifyStage(fullMode)) {
        EndStage();
        return;
    }
    PutLargeFirst(entries_);
    if (DownloadFiles() && SweepRuntime() && newer) RecordState();
    EndStage();
}

bool TDownloaderThread::FetchManifest() {
    url_ = Utf16ToUtf8(options_.serverAddress + u"files.xml");
    manifestText_.clear();
    CurlEasy& h = *curl_;
    h.SetUrl(url_);
    h.SetWrite(&ManifestWriteCallback, this);
    h.SetHeader(&HeaderCallback, this);
    h.ApplyCommonOptions(options_.skipPeerVerification, options_.skipHostVerification);
    h.SetStop(&StopRequest());

    SetSpeed(UnicodeString());
    ApplyChannel();
    StartSpeedWindow();
    const bool ok = h.Perform();
    const long code = h.ResponseCode();
    h.Reset();
    RethrowCallbackError();
    if (!ok) {
        std::string cause = url_ + ": ";
        if (static_cast<int64_t>(manifestText_.size()) > kMaxManifestBytes || h.Refused()) {
            cause += "files.xml is larger than " + MegaBytes(kMaxManifestBytes);
        } else {
            cause += h.LastError();
        }
        FailTransfer(std::move(cause));
        return false;
    }
    // The page of an error status is still read as the manifest; a cause
    // names the status if that fails.
    manifestStatus_ = code;

    ClearStatusText();
    SetSpeed(UnicodeString());
    ShowLabels(false);
    ApplyChannel();
    return true;
}

TDownloaderThread::ManifestResult TDownloaderThread::ManifestStage() {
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
            FailTransfer(std::move(why));
            return ManifestResult::Unusable;
        }
        if (options_.environment.replaceSelf) {
            const ManifestResult r = SelfUpdateStage(*self);
            if (r != ManifestResult::Ok) return r;
        } else {
            // Not the launcher: its file is one more file of the client folder.
            UnicodeString path = Utf8ToText(self->path);
            try {
                if (PathLeavesFolder(path)) throw EHashError("");
                entries_.emplace_back(false, false, std::move(path), self->hash, self->size);
            } catch (const EHashError&) {
                FailTransfer("files.xml has an unusable \"self\" entry: " + self->path);
                return ManifestResult::Unusable;
            }
        }
    }
    const size_t firstRead = entries_.size();
    std::string cause;
    if (!reader.ReadEntries(entries_, cause)) {
        if (manifestStatus_ >= 400) {
            cause = url_ + ": HTTP " + std::to_string(manifestStatus_) + "; " + cause;
        }
        FailTransfer(std::move(cause));
        return ManifestResult::Unusable;
    }
    // The release names a file this system cannot hold: nothing is written.
    if (std::string unfit = FileNamesFollowWindowsRules() ? WindowsUnfitPaths(entries_) : "";
        !unfit.empty()) {
        FailTransfer(std::move(unfit));
        return ManifestResult::Unusable;
    }
    return TakeRuntimeEntries(self, firstRead) ? ManifestResult::Ok : ManifestResult::Unusable;
}

bool TDownloaderThread::VerifyStage(bool fullMode) {
    // Stopped before it began: verification does nothing, so the list is not a
    // work list.
    if (Terminated()) return false;
    SetStatus(stChecking);
    SetTotalMax(static_cast<int64_t>(entries_.size()));
    SetTotalPosition(0);
    ApplyChannel();
    plannedTotal_ = VerifyFiles(entries_, {Folder(), fullMode, view_.totalBar, &StopRequest()});
    ClearStatusText();
    ApplyChannel();
    if (Terminated()) {
        cause_ = "stopped";
        return false;
    }
    return true;
}

size_t TDownloaderThread::DecodeCallback(char* data, size_t size, size_t count, void* userdata) {
    auto* job = static_cast<TDownloaderThread*>(userdata);
    const size_t n = size * count;
    try {
        return job->decoder_->Feed(data, n) ? n : CurlRefuse();
    } catch (...) {
        // No exception may cross libcurl; it is raised again after the transfer.
        job->callbackError_ = std::current_exception();
        job->decoder_->Abandon();
        return CurlRefuse();
    }
}

bool TDownloaderThread::CreateFolders() {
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
            Fail("cannot create the folder " + Utf16ToUtf8(folder) + ": " +
                 SystemError::FromCode(error).text);
            return false;
        }
    }
    return true;
}

bool TDownloaderThread::Transfer(CurlEasy& handle, const std::string& what, size_t expectedEnd) {
    const bool ok = handle.Perform();
    RethrowCallbackError();
    if (ok && decoder_->EndOfInput() && decoder_->Current() == expectedEnd) return true;
    // Blocks still being decoded may have failed before what ended the
    // transfer: theirs is the failure a player is shown first.
    decoder_->Settle();
    std::string cause;
    if (!decoder_->Cause().empty()) {
        cause = decoder_->Cause();
    } else if (!ok) {
        cause = what + ": " + handle.LastError();
    } else {
        // Streams are matched to entries by order alone: a response that left a
        // file out (or ended early) cannot be trusted for the rest.
        cause = what + ": the response ended before the stream of " +
                Utf16ToUtf8(entries_[decoder_->Current()].path);
    }
    const long code = handle.ResponseCode();
    if (code >= 400) cause += " (HTTP " + std::to_string(code) + " from " + what + ")";
    cause_ = std::move(cause);
    return false;
}

bool TDownloaderThread::DownloadFiles() {
    auto fail = [this](std::string cause) {
        decoder_->Abandon();
        const auto& mismatched = decoder_->Mismatched();
        if (!mismatched.empty()) {
            std::string names;
            for (const auto& path : mismatched)
                names += (names.empty() ? "" : ", ") + Utf16ToUtf8(path);
            const std::string digest = "digest mismatch for " + names;
            cause = cause.empty() ? digest : cause + "; " + digest;
        }
        Fail(std::move(cause));
        return false;
    };
    if (!CreateFolders()) return false;
    if (entries_.empty()) {
        SetStatus(stUpToDate);
        ApplyChannel();
        return true;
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
        return fail("not enough free disk space: " + MegaBytes(plannedTotal_) + " needed, " +
                    MegaBytes(free) + " free");
    }
    Synchronize([this] {
        if (view_.taskbar && *view_.taskbar) (*view_.taskbar)->SetProgressState(TBPF_NORMAL);
    });

    received_ = 0;
    SetTotalPosition(0);
    SetTotalMax(plannedTotal_);
    ApplyChannel();
    StartSpeedWindow();

    const std::vector<DownloadRequest> requests = PlanDownloads(entries_, options_.serverAddress);
    decoder_->Begin(entries_, 0);
    bool batchesSetUp = false;
    for (const DownloadRequest& r : requests) {
        url_ = r.url;
        if (!r.IsBatch()) {
            CurlEasy handle;
            if (!handle) return fail("libcurl could not create a transfer handle");
            handle.SetUrl(url_);
            handle.SetWrite(&DecodeCallback, this);
            handle.ApplyCommonOptions(options_.skipPeerVerification, options_.skipHostVerification);
            handle.SetStop(&StopRequest());
            if (!Transfer(handle, url_, r.end)) return fail(cause_);
            continue;
        }
        // One handle, and its connection, serves every batch.
        CurlEasy& shared = *curl_;
        if (!batchesSetUp) {
            shared.Reset();
            shared.SetWrite(&DecodeCallback, this);
            shared.ApplyCommonOptions(options_.skipPeerVerification, options_.skipHostVerification);
            shared.SetStop(&StopRequest());
            shared.SetUrl(url_);
            batchesSetUp = true;
        }
        shared.SetPost(r.post);
        if (!Transfer(shared, url_, r.end)) return fail(cause_);
    }
    // Blocks still being decoded may yet fail the stage.
    if (!decoder_->Settle()) return fail(decoder_->Cause());
    // A mismatched file was not put in place: the job has not brought the
    // folder up to date, and the next run fetches it again.
    if (!decoder_->Mismatched().empty()) return fail({});

    SetStatus(stMayStart);
    ApplyChannel();
    return true;
}

void TDownloaderThread::RecordState() {
    // The files were renamed into place without an fsync each; one sync of the
    // file system makes them durable before data.dat says they are.
    SyncFileSystem(Folder());
    const auto path = StateFilePath(options_.environment.folder, options_.gameExecutable);
    try {
        WriteStateFile(path, manifestTimestamp_);
    } catch (const EFileError& error) {
        // The files are in place, but unrecorded the job is not done; it still
        // ends like any failed job, with the buttons enabled.
        Fail(std::string("cannot record the update: ") + error.what());
        return;
    }
    Synchronize([this, t = manifestTimestamp_] { storedTimestamp_ = t; });
}

void TDownloaderThread::EndStage() {
    if (curl_) curl_->Cleanup();
    decoder_->Abandon();
    // After a failure the amount line says why, so that a player sees it
    // without asking; the status line itself stays as players know it.
    const bool failed = !cause_.empty();
    Synchronize([this, failed] {
        view_.amountLabel->SetVisible(failed);
        view_.speedLabel->SetVisible(false);
    });
    SetFileMax(1);
    SetFilePosition(1);
    SetTotalMax(1);
    SetTotalPosition(1);
    SetAmount(failed ? Utf8ToUtf16(EscapeControls(cause_)) : UnicodeString());
    SetSpeed(UnicodeString());
    ApplyChannel();
    Synchronize([this, hint = Utf8ToUtf16(cause_)] {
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
