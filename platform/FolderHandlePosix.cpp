/*
 * POSIX form of FolderHandle. It keeps an open folder descriptor and does every lookup, listing
 * and removal relative to it with the *at calls, so names resolve inside that folder and are not
 * followed through links. path_ is carried along by moves but is never set here.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/FileStatusPosix.h"
#include "platform/FolderHandle.h"

namespace korv {

namespace {

// handle_ stores the descriptor widened to intptr_t; -1 means none.
int Fd(intptr_t handle) {
    return static_cast<int>(handle);
}

}  // namespace

FolderHandle::~FolderHandle() {
    if (handle_ != -1) ::close(Fd(handle_));
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    if (this != &other) {
        // The current descriptor is closed before this takes the other's.
        if (handle_ != -1) ::close(Fd(handle_));
        handle_ = std::exchange(other.handle_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

FolderHandle FolderHandle::Open(const std::filesystem::path& folder) {
    FolderHandle handle;
    // Links are followed here. On failure open returns -1, which leaves the handle false with
    // errno set.
    handle.handle_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return handle;
}

FolderHandle FolderHandle::OpenSub(const std::string& name) const {
    FolderHandle handle;
    handle.handle_ =
        ::openat(Fd(handle_), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return handle;
}

bool FolderHandle::List(std::vector<std::string>& names) const {
    // fdopendir takes the descriptor it is given; the walk keeps its own.
    const int walk = ::dup(Fd(handle_));
    DIR* dir = walk < 0 ? nullptr : ::fdopendir(walk);
    if (!dir) {
        const int error = errno;
        // errno is saved so that close cannot overwrite the error the caller reads.
        if (walk >= 0) ::close(walk);
        errno = error;
        return false;
    }
    ::rewinddir(dir);
    // Names are appended to what the caller's vector already holds.
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return true;
}

bool FolderHandle::StatusAt(const std::string& name, FileStatus& status) const {
    struct stat st {};
    status = FileStatus{};
    // AT_SYMLINK_NOFOLLOW describes a link itself; on failure status is left cleared.
    if (::fstatat(Fd(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    status = FileStatusOf(st);
    return true;
}

bool FolderHandle::RemoveAt(const std::string& name) const {
    // With flags 0 a file or a link is removed, but a folder is refused.
    return ::unlinkat(Fd(handle_), name.c_str(), 0) == 0;
}

bool FolderHandle::RemoveFolderAt(const std::string& name) const {
    return ::unlinkat(Fd(handle_), name.c_str(), AT_REMOVEDIR) == 0;
}

bool IsMissingError(int code) {
    return code == ENOENT;
}

// ELOOP: O_NOFOLLOW met a link.
bool IsNotAFolderError(int code) {
    return code == ELOOP || code == ENOTDIR;
}

bool IsNotEmptyError(int code) {
    // POSIX lets rmdir report a non-empty folder with EEXIST as well as ENOTEMPTY.
    return code == ENOTEMPTY || code == EEXIST;
}

}  // namespace korv
