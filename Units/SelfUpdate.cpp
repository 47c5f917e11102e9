#include <algorithm>

#include "DownloaderThread.h"
#include "UpdateScript.h"
#include "Verification.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace korv {

StageResult TDownloaderThread::SelfUpdateStage(const SelfEntry& self) {
    Digest running{};
    HashFile(ExecutablePath(), running);
    std::string wanted = self.hash;
    std::transform(wanted.begin(), wanted.end(), wanted.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (DigestToHex(running) == wanted) return std::nullopt;

    auto failed = [this](Failure failure) -> StageResult {
        decoder_->Abandon();
        return failure;
    };
    // The path goes into a script: anything that could change what it does is
    // refused before a byte is downloaded.
    if (!SelfPathAccepted(self.path)) {
        return failed(Failure::Of(FailureKind::LauncherCopy,
                                  "files.xml names an unusable launcher path: " + self.path,
                                  self.path));
    }
    SetStatus(-stDownloading, Utf8ToUtf16(self.path));
    ApplyChannel();

    entries_.clear();
    std::optional<File> entry =
        File::Read(false, true, Utf8ToText(self.path), self.hash, self.size);
    if (!entry) {
        return failed(Failure::Of(FailureKind::LauncherCopy,
                                  "files.xml gives no readable hash for the launcher " + self.path,
                                  self.path));
    }
    entries_.push_back(std::move(*entry));
    entries_.push_back(File::EndMarker());
    received_ = 0;
    plannedTotal_ = self.size;

    std::string slashed = self.path;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    TransferRequest request;
    request.kind = TransferKind::SelfUpdate;
    // Unlike single-file downloads, folder separators stay encoded here.
    request.path = CurlEscape(slashed + ".bz2");
    request.mayResume = true;
    request.end = 1;
    decoder_->Begin(entries_, 0);
    StartSpeedWindow();
    if (StageResult transfer = FetchEntries(request)) return failed(std::move(*transfer));
    if (!decoder_->Settle()) return failed(*decoder_->Failed());
    if (!decoder_->Mismatched().empty()) {
        return failed(Failure::Of(FailureKind::DigestMismatch,
                                  "the new launcher " + self.path + " does not match its digest",
                                  self.path));
    }
    client_->Close();

    // The folder's own bytes go into the script as they are; only the entry's
    // path follows the data's separator rule.
    SelfSwap swap;
    swap.folder = options_.environment.folder;
    swap.oldExecutable = ExecutablePath();
    swap.target = InFolder(swap.folder, entries_.front().path);
    swap.pid = ProcessId();
    // What this run wrote decides, not what lies on disk: a ".new" file left
    // by an earlier run was never verified.
    swap.asNewCopy = decoder_->ArrivesAsNewCopy(entries_.front(), true);
    StartUpdateScript(swap);
    RequestTerminate();
    entries_.clear();
    replacedItself_ = true;
    return std::nullopt;
}

}  // namespace korv
