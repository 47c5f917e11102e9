#include "RuntimeFolder.h"

#include <algorithm>
#include <array>

#include "Units/DownloaderThread.h"
#include "Units/KeptDownloads.h"
#include "Units/UpdateScript.h"
#include "platform/File.h"
#include "platform/FolderHandle.h"
#include "platform/SystemError.h"
#include "platform/Text.h"

namespace korv {

namespace {

// The path's folders and name; "\" and "/" both separate, "." stays out.
std::vector<std::string> Components(std::u16string_view path) {
    std::vector<std::string> parts;
    const std::string bytes = FixPath(path);
    size_t start = 0;
    while (start <= bytes.size()) {
        size_t end = bytes.find('/', start);
        if (end == std::string::npos) end = bytes.size();
        std::string part = bytes.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

template <size_t N>
const std::string_view* FindIgnoringCase(const std::array<std::string_view, N>& names,
                                         std::string_view name) {
    const auto it = std::find_if(names.begin(), names.end(),
                                 [&](std::string_view n) { return SameIgnoringCase(n, name); });
    return it == names.end() ? nullptr : &*it;
}

// The top folder's own spelling when it is one of the runtime folders.
std::string_view RuntimeRoot(std::string_view top) {
    if (SameIgnoringCase(top, kRuntimeFolder)) return kRuntimeFolder;
    if (const std::string_view* plugins = FindIgnoringCase(kPluginFolders, top)) return *plugins;
    return {};
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : "/") + part;
    return out;
}

// Walks one folder, not following links, and removes what is not listed.
class Sweep {
  public:
    explicit Sweep(const RuntimeListing& listing) : listing_(listing) {}

    // Returns true when the folder is empty afterwards.
    bool Folder(const FolderHandle& folder, const std::string& relative) {
        std::vector<std::string> names;
        if (!folder.List(names)) {
            Failed(relative);
            return false;
        }
        bool empty = true;
        for (const std::string& name : names) {
            const std::string path = relative + "/" + name;
            FileStatus status;
            if (!folder.StatusAt(name, status)) {
                if (!IsMissingError(SystemError::Last().code)) {
                    Failed(path);
                    empty = false;
                }
                continue;
            }
            if (status.kind == FileStatus::Kind::Folder) {
                if (!SubFolder(folder, name, path)) empty = false;
            } else if (listing_.files.count(path)) {
                empty = false;
            } else if (!folder.RemoveAt(name) && !IsMissingError(SystemError::Last().code)) {
                Failed(path);
                empty = false;
            }
        }
        return empty;
    }

    // The folder name in parent: swept, and removed when that left it empty.
    // True when it is gone.
    bool SubFolder(const FolderHandle& parent, const std::string& name,
                   const std::string& relative) {
        FolderHandle folder = parent.OpenSub(name);
        if (!folder) {
            const int error = SystemError::Last().code;
            if (IsMissingError(error)) return true;
            // A link or no folder: not ours to walk into.
            if (!IsNotAFolderError(error)) Failed(relative);
            return false;
        }
        if (!Folder(folder, relative)) return false;
        folder = FolderHandle();
        if (parent.RemoveFolderAt(name)) return true;
        const int error = SystemError::Last().code;
        if (IsMissingError(error)) return true;
        if (!IsNotEmptyError(error)) Failed(relative);
        return false;
    }

    // A file at the top, removed unless listed.
    void TopFile(const FolderHandle& top, std::string_view name) {
        const std::string n(name);
        FileStatus status;
        if (!top.StatusAt(n, status) || status.kind == FileStatus::Kind::Folder) return;
        if (listing_.files.count(n)) return;
        if (!top.RemoveAt(n) && !IsMissingError(SystemError::Last().code)) Failed(n);
    }

    const StageResult& Result() const { return failure_; }

  private:
    // The system's error of the call that just failed goes into the cause.
    void Failed(const std::string& path) {
        if (!failure_) {
            failure_ =
                Failure::System("cannot remove " + path + ", which the release does not list", path,
                                SystemError::Last());
        }
    }

    const RuntimeListing& listing_;
    StageResult failure_;
};

}  // namespace

std::string ReservedPathReason(std::u16string_view path, std::u16string_view launcherName,
                               std::u16string_view keptFolder) {
    const std::vector<std::string> parts = Components(path);
    if (parts.empty()) return {};
    if (const std::vector<std::string> kept = Components(keptFolder);
        !kept.empty() && parts.size() >= kept.size() &&
        std::equal(kept.begin(), kept.end(), parts.begin(), SameIgnoringCase)) {
        return "the launcher keeps interrupted downloads there";
    }
    if (parts.size() > 1) {
        if (FindIgnoringCase(kPluginFolders, parts.front())) {
            return "Qt loads plugins from the folder " + parts.front();
        }
        return {};
    }
    const std::string& name = parts.front();
    if (FindIgnoringCase(kQtConfigs, name)) return "Qt reads it at the launcher's start";
    if (SameIgnoringCase(name, kUpdateScriptName)) {
        return "the launcher writes its update script there";
    }
    if (!launcherName.empty() && SameIgnoringCase(name, Utf16ToUtf8(launcherName))) {
        return "the running launcher, which only the \"self\" entry replaces";
    }
    return {};
}

std::string RefusedManifestPath(std::u16string_view path, std::u16string_view launcherName,
                                std::u16string_view keptFolder) {
    const std::string why = ReservedPathReason(path, launcherName, keptFolder);
    if (why.empty()) return {};
    return "files.xml names a path the launcher keeps for itself: " + Utf16ToUtf8(path) + " (" +
           why + ")";
}

bool IsRuntimePath(std::u16string_view path) {
    const std::vector<std::string> parts = Components(path);
    return parts.size() > 1 && !RuntimeRoot(parts.front()).empty();
}

void MarkRuntimeEntries(std::vector<File>& entries) {
    for (File& entry : entries) {
        if (entry.IsEndMarker() || !IsRuntimePath(entry.path)) continue;
        entry.critical = true;
        entry.once = false;
    }
}

void RuntimeListing::Add(std::u16string_view path) {
    std::vector<std::string> parts = Components(path);
    if (parts.empty()) return;
    // Only what the sweep looks up is kept: a manifest's other paths (most of
    // it) would only fill the set.
    if (parts.size() == 1) {
        // The top's Qt configurations are swept too (never listed: refused).
        if (FindIgnoringCase(kQtConfigs, parts.front())) files.insert(parts.front());
        return;
    }
    if (const std::string_view root = RuntimeRoot(parts.front()); !root.empty()) {
        parts.front() = std::string(root);
        if (root == kRuntimeFolder) runtimeListed = true;
    } else if (parts.front() != kOldRuntimeFolder) {
        return;
    }
    files.insert(Joined(parts));
}

StageResult RemoveUnlistedRuntimeFiles(const std::string& folder, const RuntimeListing& listing) {
    const FolderHandle top = FolderHandle::Open(PathFromUtf8(folder));
    if (!top) {
        return Failure::System("cannot open the client folder " + folder, folder,
                               SystemError::Last());
    }
    Sweep sweep(listing);
    sweep.SubFolder(top, std::string(kRuntimeFolder), std::string(kRuntimeFolder));
    for (std::string_view plugins : kPluginFolders) {
        sweep.SubFolder(top, std::string(plugins), std::string(plugins));
    }
    // The earlier layout goes once the runtime folder is complete: a job that
    // succeeded with the runtime folder listed has put it in place.
    if (listing.runtimeListed) {
        sweep.SubFolder(top, std::string(kOldRuntimeFolder), std::string(kOldRuntimeFolder));
        for (std::string_view config : kQtConfigs) sweep.TopFile(top, config);
    }
    return sweep.Result();
}

StageResult TDownloaderThread::TakeRuntimeEntries(const std::optional<SelfEntry>& self,
                                                  size_t firstRead) {
    runtimeListing_ = {};
    if (self) runtimeListing_.Add(Utf8ToUtf16(self->path));
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (i >= firstRead) {
            std::string why =
                RefusedManifestPath(entries_[i].path, options_.environment.launcherName,
                                    KeptFolderEntry(options_.gameExecutable));
            if (!why.empty()) {
                return Failure::Of(FailureKind::Manifest, std::move(why),
                                   Utf16ToUtf8(entries_[i].path));
            }
        }
        runtimeListing_.Add(entries_[i].path);
    }
    MarkRuntimeEntries(entries_);
    return std::nullopt;
}

StageResult TDownloaderThread::SweepRuntime() {
    // Only a job that put every listed file in place knows what the release
    // holds; verification has shrunk the entry list by then, the listing not.
    return RemoveUnlistedRuntimeFiles(Folder(), runtimeListing_);
}

}  // namespace korv
