#include "SelfUpdate.h"

#include <algorithm>

#include "DownloaderThread.h"
#include "Verification.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace korv {

bool SelfPathAccepted(std::string_view path) {
    if (PathLeavesFolder(Utf8ToUtf16(path))) return false;
    return std::none_of(path.begin(), path.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return c == '"' || c == '%' || u < 0x20 || u == 0x7F;
    });
}

std::string BuildUpdateBat(std::string_view name, std::string_view path, unsigned long pid,
                           bool newFileExists) {
    const std::string p(path);
    std::string s;
    s += "@echo off\r\n";
    s += "chcp 65001\r\n";
    s += "taskkill /PID " + std::to_string(pid) + "\r\n";
    s += "ping 127.0.0.1 -n 3 > nul\r\n";
    s += "del \"" + std::string(name) + "\"\r\n";
    if (newFileExists) s += "ren \"" + p + ".new\" \"" + p + "\"\r\n";
    s += "start \"\" \"" + p + "\"\r\n";
    s += "del update.bat\r\n";
    return s;
}

std::string ShellQuote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

std::string BuildUpdateScript(std::string_view oldExecutable, std::string_view target,
                              unsigned long pid, bool newFileExists, std::string_view scriptPath) {
    const std::string t(target);
    std::string s;
    s += "#!/bin/sh\n";
    s += "# Written by the Korvessa launcher to put its new copy in place.\n";
    s += "pid=" + std::to_string(pid) + "\n";
    // About two seconds for a normal exit, then the termination request, then
    // a forced end: the old file must not be replaced under a running process.
    s += "n=0\n";
    s += "while kill -0 \"$pid\" 2>/dev/null; do\n";
    s += "  n=$((n + 1))\n";
    s += "  [ \"$n\" -eq 20 ] && kill -TERM \"$pid\" 2>/dev/null\n";
    s += "  [ \"$n\" -ge 50 ] && kill -KILL \"$pid\" 2>/dev/null\n";
    s += "  sleep 0.1\n";
    s += "done\n";
    // Without its new copy the old launcher stays: a player keeps a launcher.
    // The new copy is executable before it takes a launcher's place, and takes
    // it by one rename over the old one, so a kill between any two commands
    // leaves a launcher that runs.
    if (newFileExists) {
        s += "chmod +x -- " + ShellQuote(t + ".new") + " || exit 1\n";
        s += "mv -f -- " + ShellQuote(t + ".new") + " " + ShellQuote(t) + " || exit 1\n";
    } else {
        s += "[ -f " + ShellQuote(t) + " ] || exit 1\n";
        s += "chmod +x -- " + ShellQuote(t) + " || exit 1\n";
    }
    if (oldExecutable != target) s += "rm -f -- " + ShellQuote(oldExecutable) + "\n";
    s += ShellQuote(t) + " </dev/null >/dev/null 2>&1 &\n";
    s += "rm -f -- " + ShellQuote(scriptPath) + "\n";
    return s;
}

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

    CurlEasy& h = *curl_;
    std::string slashed = self.path;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    // Unlike single-file downloads, folder separators stay encoded here.
    url_ = Utf16ToUtf8(options_.serverAddress) + CurlEscape(slashed + ".bz2");
    h.SetUrl(url_);
    h.SetWrite(&DecodeCallback, this);
    h.ApplyCommonOptions(Transfers());
    h.SetStop(&StopRequest());
    decoder_->Begin(entries_, 0);
    StartSpeedWindow();
    if (StageResult transfer = Transfer(h, url_, 1)) return failed(std::move(*transfer));
    if (!decoder_->Settle()) return failed(*decoder_->Failed());
    if (!decoder_->Mismatched().empty()) {
        return failed(Failure::Of(FailureKind::DigestMismatch,
                                  "the new launcher " + self.path + " does not match its digest",
                                  self.path));
    }
    h.Cleanup();

    // The folder's own bytes go into the script as they are; only the entry's
    // path follows the data's separator rule.
    const auto& folder = options_.environment.folder;
    const std::string target = InFolder(folder, entries_.front().path).native();
    const std::string scriptPath = InFolder(folder, Utf8ToUtf16(kUpdateScriptName)).native();
    // What this run wrote decides, not what lies on disk: a ".new" file left
    // by an earlier run was never verified.
    const bool asNewCopy = decoder_->ArrivesAsNewCopy(entries_.front(), true);
    SaveBytes(scriptPath, BuildUpdateScript(ExecutablePath().native(), target, ProcessId(),
                                            asNewCopy, scriptPath));
    RunScriptDetached(scriptPath);
    RequestTerminate();
    entries_.clear();
    replacedItself_ = true;
    return std::nullopt;
}

}  // namespace korv
