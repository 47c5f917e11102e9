/*
 * Converts between UTF-8 text and paths, joins relative paths onto a folder, tests for files and
 * folders with links followed, creates folder chains, removes trees and moves FolderLock
 * ownership. ForceDirectories recurses up to the highest missing parent and creates each level as
 * the calls return.
 */
#include "FileSystem.h"

#include <filesystem>
#include <utility>

namespace korv {

namespace fs = std::filesystem;

fs::path PathFromUtf8(std::string_view utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string PathToUtf8(const fs::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

fs::path InFolder(const fs::path& folder, std::u16string_view relative) {
    fs::path p = folder;
    // Appending an empty name adds a trailing separator, so "+=" then joins the relative part:
    // "a/b" and "c/d" give "a/b/c/d". Unlike "/=", a relative part that starts with "/" cannot
    // replace the folder.
    if (!p.empty() && p.has_filename()) p /= "";
    p += PathFromUtf8(FixPath(relative));
    return p;
}

bool FileExists(const fs::path& path) {
    FileStatus status;
    // An empty path is false without asking the system.
    return !path.empty() && StatusOf(path, status, true) && status.kind != FileStatus::Kind::Folder;
}

bool DirectoryExists(const fs::path& path) {
    FileStatus status;
    return !path.empty() && StatusOf(path, status, true) && status.kind == FileStatus::Kind::Folder;
}

bool ForceDirectories(const fs::path& path, int* error) {
    fs::path p = path;
    while (!p.has_filename() && p != p.root_path()) p = p.parent_path();  // "a/b/" is "a/b"
    if (p.empty() || DirectoryExists(p)) return true;
    const fs::path parent = p.parent_path();
    // A root is its own parent, so "parent != p" ends the recursion there.
    if (!parent.empty() && parent != p && !ForceDirectories(parent, error)) return false;
    int failed = 0;
    // Another process may make the same folder meanwhile.
    if (CreateDir(p, &failed) || DirectoryExists(p)) return true;
    // The error is written only on failure and is left untouched on success.
    if (error) *error = failed;
    return false;
}

void DeleteFolderTree(const fs::path& path) {
    std::error_code ec;
    // With symlink_status, a link to a folder does not count as a folder, so a link is never
    // followed and emptied. Errors go into ec and are dropped.
    if (fs::is_directory(fs::symlink_status(path, ec))) fs::remove_all(path, ec);
}

void SaveBytes(const fs::path& path, const std::string& bytes) {
    AtomicReplace(path, bytes);
}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), busy_(other.busy_) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        // The old handle moves into a local, whose destructor releases it at the end of the block.
        FolderLock old(std::move(*this));
        handle_ = std::exchange(other.handle_, -1);
        busy_ = other.busy_;
    }
    return *this;
}

}  // namespace korv
