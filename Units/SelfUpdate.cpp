#include <algorithm>

#include "DownloaderThread.h"
#include "UpdateScript.h"
#include "Verification.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace korv {

TDownloaderThread::ManifestResult TDownloaderThread::SelfUpdateStage(const SelfEntry& self) {
    Digest running{};
    HashFile(ExecutablePath(), running);
    std::string wanted = self.hash;
    std::transform(wanted.begin(), wanted.end(), wanted.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (DigestToHex(running) == wanted) return ManifestResult::Ok;

    auto failed = [this](std::string cause) {
        decoder_->Abandon();
        FailTransfer(std::move(cause));
        return ManifestResult::SelfUpdateFailed;
    };
    // The path goes into a script: anything that could change what it does is
    // refused before a byte is downloaded.
    if (!SelfPathAccepted(self.path)) {
        return failed("files.xml names an unusable launcher path: " + self.path);
    }
    SetStatus(-stDownloading, Utf8ToUtf16(self.path));
    ApplyChannel();

    entries_.clear();
    try {
        entries_.emplace_back(false, true, Utf8ToText(self.path), self.hash, self.size);
    } catch (const EHashError&) {
        return failed("files.xml gives no readable hash for the launcher " + self.path);
    }
    entries_.push_back(File::EndMarker());
    received_ = 0;
    plannedTotal_ = self.size;

    CurlEasy& h = *curl_;
    std::string slashed = self.path;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    // Unlike single-file downloads, folder separators stay encoded here.
    url_ = Utf16ToUtf8(options_.serverAddress) + CurlEscape(slashed + ".bz2");
    h.SetUrl(url_);
    h.SetWrite(&DecodeCallback, this);
    h.ApplyCommonOptions(options_.skipPeerVerification, options_.skipHostVerification);
    h.SetStop(&StopRequest());
    decoder_->Begin(entries_, 0);
    StartSpeedWindow();
    if (!Transfer(h, url_, 1)) return failed(cause_);
    if (!decoder_->Settle()) return failed(decoder_->Cause());
    if (!decoder_->Mismatched().empty()) {
        return failed("the new launcher " + self.path + " does not match its digest");
    }
    h.Cleanup();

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
    return ManifestResult::Replaced;
}

}  // namespace korv
