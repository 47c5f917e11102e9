#include "DownloaderThread.h"

#include "platform/Dialogs.h"
#include "platform/Dispatcher.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace korv {

namespace {
constexpr size_t kMaxTextUnits = 8191;
constexpr size_t kMaxUtf8Bytes = 4095;
}  // namespace

TStringList DefaultStatusTexts() {
    return {u"Candara|Candara",
            u"Checking files",
            u"Checking ",
            u"Could not update files",
            u"Downloading ",
            u"Extracting ",
            u"You may start the game",
            u"All files are up to date",
            u"Downloading updates list",
            u"Update Failed",
            u"Loading..."};
}

UnicodeString ComposeStatus(const TStringList& texts, int index, const UnicodeString& path) {
    const long long row = index < 0 ? -static_cast<long long>(index) : index;
    if (row >= static_cast<long long>(texts.size())) {
        throw EStringListError("List index out of bounds (" + std::to_string(row) + ")");
    }
    UnicodeString text = texts[static_cast<size_t>(row)];
    if (index >= 0) return text;
    const auto at = text.find(u"%s");
    if (at != UnicodeString::npos) return text.replace(at, 2, path);
    return text + path;
}

TDownloaderThread::TDownloaderThread(const DownloadSettings& settings, bool createSuspended,
                                     ITaskbar*& taskbar, int64_t& storedTimestamp)
    : settings_(settings), taskbar_(taskbar), storedTimestamp_(storedTimestamp) {
    if (settings_.serverAddress.empty() || settings_.serverAddress.back() != u'/') {
        MessageBox(u"Address is not ending with \"/\"! (Did you use Packsmith?)", u"Error",
                   MB_ICONERROR);
        ExitProcess(1);
    }
    curlInitialised_ = CurlGlobalInit();
    KORV_ASSERT(curlInitialised_, "curl_global_init(CURL_GLOBAL_DEFAULT) == 0", kUnit);
    counterFrequency_ = QueryPerformanceFrequency();
    // The bars keep what they show until the job changes them; the manifest's
    // amount line reads the total bar's maximum as it stands.
    if (settings_.totalBar) channel_.totalMax.value = settings_.totalBar->Max();
    if (settings_.fileBar) channel_.fileMax.value = settings_.fileBar->Max();
    if (!createSuspended) Start();
}

TDownloaderThread::~TDownloaderThread() {
    StopThread();
    CloseOutput();
    curl_.reset();
    if (curlInitialised_) CurlGlobalCleanup();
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
    Synchronize([this] {
        auto& c = channel_;
        const auto& s = settings_;
        if (c.filePosition.changed) {
            s.fileBar->SetPosition(c.filePosition.value);
            c.filePosition.changed = false;
        }
        if (c.fileMax.changed) {
            s.fileBar->SetMax(c.fileMax.value);
            c.fileMax.changed = false;
        }
        if (c.totalPosition.changed) {
            s.totalBar->SetPosition(c.totalPosition.value);
            if (taskbar_) {
                taskbar_->SetProgressValue(static_cast<uint64_t>(s.totalBar->Position()),
                                           static_cast<uint64_t>(s.totalBar->Max()));
            }
            c.totalPosition.changed = false;
        }
        if (c.totalMax.changed) {
            s.totalBar->SetMax(c.totalMax.value);
            c.totalMax.changed = false;
        }
        if (c.status.changed) {
            const StatusValue& st = c.status.value;
            s.statusLabel->SetTag(st.index);
            s.statusLabel->SetCaption(st.text ? *st.text
                                              : ComposeStatus(*s.statusTexts, st.index, st.path));
            c.status.changed = false;
        }
        if (c.amount.changed) {
            s.amountLabel->SetCaption(c.amount.value);
            c.amount.changed = false;
        }
        if (c.speed.changed) {
            s.speedLabel->SetCaption(c.speed.value);
            c.speed.changed = false;
        }
    });
}

void TDownloaderThread::ApplyButtons() {
    Synchronize([this] {
        settings_.startButton->SetEnabled(buttonsEnabled_);
        settings_.fullCheckButton->SetEnabled(buttonsEnabled_);
    });
}

void TDownloaderThread::ShowLabels(bool visible) {
    Synchronize([this, visible] {
        settings_.amountLabel->SetVisible(visible);
        settings_.speedLabel->SetVisible(visible);
    });
}

UnicodeString TDownloaderThread::Utf8ToText(std::string_view bytes) {
    UnicodeString text = Utf8ToUtf16(bytes);
    if (text.size() >= kMaxTextUnits) {
        text.resize(kMaxTextUnits);
        // Never leave half of a surrogate pair at the cut.
        if (text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
        MessageBox(u"Too long: \"" + Utf8ToUtf16(bytes) + u"\"", u"Warning", MB_ICONWARNING);
    }
    return text;
}

std::string TDownloaderThread::TextToUtf8(std::u16string_view text) {
    std::string bytes = Utf16ToUtf8(text);
    if (bytes.size() >= kMaxUtf8Bytes) {
        size_t cut = kMaxUtf8Bytes;
        // Back up to the first byte of a character.
        while (cut > 0 && cut < bytes.size() &&
               (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        bytes.resize(cut);
        MessageBox(u"Too long: \"" + UnicodeString(text) + u"\"", u"Warning", MB_ICONWARNING);
    }
    return bytes;
}

void TDownloaderThread::StartSpeedWindow() {
    speedStart_ = QueryPerformanceCounter();
}

void TDownloaderThread::FailTransfer() {
    SetStatusText(stFailed, kCouldNotUpdate);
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
    // The entry list and the document belong to this run alone.
    struct Release {
        TDownloaderThread& job;
        ~Release() {
            job.entries_.clear();
            job.document_.reset();
            job.CloseOutput();
        }
    } release{*this};
    RunStages();
}

void TDownloaderThread::RunStages() {
    entries_.clear();
    curl_ = std::make_unique<CurlEasy>();
    if (!*curl_) {
        SetStatus(stFailed);
        ApplyChannel();
        EndStage();
        return;
    }
    ShowLabels(true);
    buttonsEnabled_ = false;
    ApplyButtons();
    SetStatus(stDownloadingList);
    ApplyChannel();

    url_ = Utf16ToUtf8(settings_.serverAddress + u"files.xml");
    manifestText_.clear();
    CurlEasy& h = *curl_;
    h.SetUrl(url_);
    h.SetWrite(&ManifestWriteCallback, this);
    h.SetHeader(&HeaderCallback, this);
    h.ApplyCommonOptions(settings_);

    SetSpeed(UnicodeString());
    ApplyChannel();
    StartSpeedWindow();
    const bool ok = h.Perform();
    h.Reset();
    RethrowCallbackError();
    if (!ok) {
        FailTransfer();
        EndStage();
        return;
    }

    ClearStatusText();
    SetSpeed(UnicodeString());
    ShowLabels(false);
    ApplyChannel();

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

    const bool newer = manifestTimestamp_ > storedTimestamp_;
    const bool fullMode = settings_.fullCheck || newer;
    if (fullMode && settings_.backup) {
        DeleteFolderTree(u"backup");
        CreateDir(u"backup");
    }

    VerifyFiles(entries_, fullMode);
    if (Terminated()) {
        // Verification did nothing, so the list is not a work list.
        EndStage();
        return;
    }
    PutLargeFirst(entries_);
    if (DownloadFiles(entries_) && newer) WriteStateFile();
    EndStage();
}

void TDownloaderThread::WriteStateFile() {
    std::string bytes(8, '\0');
    auto value = static_cast<uint64_t>(manifestTimestamp_);
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    SaveBytes(StateFilePath(LauncherFolder(), settings_.gameExecutable), bytes);
    storedTimestamp_ = manifestTimestamp_;
}

UnicodeString StateFilePath(const UnicodeString& launcherFolder,
                            const UnicodeString& gameExecutable) {
    return launcherFolder + FolderPart(gameExecutable) + u"data.dat";
}

UnicodeString TDownloaderThread::LauncherFolder() const {
    return ExecutableFolder();
}

UnicodeString TDownloaderThread::LauncherName() const {
    return ExecutableName();
}

void TDownloaderThread::EndStage() {
    if (curl_) curl_->Cleanup();
    CloseOutput();
    ShowLabels(false);
    SetFileMax(1);
    SetFilePosition(1);
    SetTotalMax(1);
    SetTotalPosition(1);
    SetAmount(UnicodeString());
    SetSpeed(UnicodeString());
    ApplyChannel();
    if (taskbar_) Synchronize([this] { taskbar_->SetProgressState(TBPF_NOPROGRESS); });
    buttonsEnabled_ = true;
    ApplyButtons();
    entries_.clear();
    document_.reset();
}

}  // namespace korv
