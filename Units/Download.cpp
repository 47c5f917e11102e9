// Download planning and requests: large entries one GET each, the rest in
// download.php batches, every body through the decoder.
#include <cerrno>
#include <set>

#include "DownloaderThread.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace korv {

namespace {
constexpr int64_t kSingleFileLimit = 10'485'760;
constexpr uint32_t kBatchLimit = 20'971'520;
}  // namespace

std::string CompressList(std::string_view list) {
    std::string dest;
    KORV_ASSERT(BzCompress(list, dest, 9),
                "BZ2_bzBuffToBuffCompress(dest.c_str(), &destLen, source, sourceLen, "
                "blockSize100k, verbosity, workFactor) == BZ_OK",
                kUnit);
    return dest;
}

std::string SingleFileUrl(const UnicodeString& serverAddress, const UnicodeString& path,
                          const CurlEasy& handle) {
    UnicodeString slashed = path;
    for (auto& c : slashed) {
        if (c == u'\\') c = u'/';
    }
    std::string url =
        Utf16ToUtf8(serverAddress) + handle.Escape(TDownloaderThread::TextToUtf8(slashed)) + ".bz2";
    for (size_t at; (at = url.find("%2F")) != std::string::npos;) url.replace(at, 3, "/");
    return url;
}

void TDownloaderThread::PutLargeFirst(std::vector<File>& entries) {
    if (entries.empty()) return;
    size_t k = 0;
    while (k < entries.size() && entries[k].size > kSingleFileLimit) ++k;
    for (size_t p = k + 1; p < entries.size(); ++p) {
        if (entries[p].size > kSingleFileLimit) std::swap(entries[k++], entries[p]);
    }
}

bool TDownloaderThread::CreateFolders(const std::vector<File>& entries) {
    std::set<UnicodeString> folders;
    for (const File& entry : entries) {
        // On this platform "/" separates folders as well as "\".
        for (size_t at = entry.path.find_first_of(u"\\/"); at != UnicodeString::npos;
             at = entry.path.find_first_of(u"\\/", at + 1)) {
            folders.insert(entry.path.substr(0, at));
        }
    }
    for (const UnicodeString& folder : folders) {
        if (DirectoryExists(folder)) continue;
        int error = 0;
        if (!CreateDir(folder, &error)) {
            MessageBox(folder, IntToText(error), MB_OK);
            return false;
        }
    }
    return true;
}

bool TDownloaderThread::DownloadFiles(std::vector<File>& entries) {
    auto fail = [this] {
        // A body cut inside a stream leaves its file open; close it so the next
        // job can write it again.
        CloseOutput();
        SetStatus(stFailed);
        ApplyChannel();
        return false;
    };
    if (!CreateFolders(entries)) return fail();
    if (entries.empty()) {
        SetStatus(stUpToDate);
        ApplyChannel();
        return true;
    }
    if (!ForceDirectories(FolderPart(LauncherFolder() + settings_.gameExecutable))) {
        MessageBox(u"Nie utworzono dla run_custom", UnicodeString(), MB_ICONERROR);
    }
    if (taskbar_) Synchronize([this] { taskbar_->SetProgressState(TBPF_NORMAL); });

    current_ = 0;
    received_ = 0;
    SetTotalPosition(0);
    SetTotalMax(plannedTotal_);
    ApplyChannel();
    StartSpeedWindow();

    while (entries[current_].size > kSingleFileLimit) {
        const size_t fetching = current_;
        CurlEasy handle;
        if (!handle) return fail();
        url_ = SingleFileUrl(settings_.serverAddress, entries[current_].path, handle);
        handle.SetUrl(url_);
        handle.SetWrite(&DecodeCallback, this);
        handle.ApplyCommonOptions(settings_);
        const bool ok = handle.Perform();
        handle.Cleanup();
        RethrowCallbackError();
        // A body that ended before its stream did would be asked for again and
        // again; it is a failure like any other.
        if (!ok || current_ == fetching) return fail();
    }

    CurlEasy& shared = *curl_;
    shared.Reset();
    url_ = Utf16ToUtf8(settings_.serverAddress) + "download.php";
    shared.SetWrite(&DecodeCallback, this);
    shared.ApplyCommonOptions(settings_);
    shared.SetUrl(url_);

    const size_t n = entries.size();
    uint32_t sum = 0;
    std::string list;
    std::string body;
    for (size_t i = current_; i + 1 < n; ++i) {
        sum += static_cast<uint32_t>(entries[i].size & 0xFFFFFFFF);
        list += TextToUtf8(entries[i].path) + ".bz2;";
        if (sum <= kBatchLimit && i != n - 2) continue;
        list.pop_back();
        body = "files=" + CurlEscape(CompressList(list));
        shared.SetPost(body);
        const bool ok = shared.Perform();
        sum = 0;
        list.clear();
        RethrowCallbackError();
        // Streams are matched to entries by order alone: a response that left a
        // file out (or ended early) would write the rest into the wrong files.
        if (!ok || current_ != i + 1) return fail();
    }

    SetStatus(stMayStart);
    ApplyChannel();
    return true;
}

}  // namespace korv
