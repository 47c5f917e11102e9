#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "File.h"
#include "platform/FileSystem.h"

namespace korv {

namespace fs = std::filesystem;

bool CreateDir(const fs::path& path, int* error) {
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    if (error) *error = errno;
    return false;
}

bool RemoveEmptyDir(const fs::path& path) {
    return ::rmdir(path.c_str()) == 0;
}

int64_t FreeSpace(const std::string& folder) {
    struct statvfs st {};
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &st) != 0) return -1;
    const unsigned __int128 bytes =
        static_cast<unsigned __int128>(st.f_bavail) * static_cast<unsigned __int128>(st.f_frsize);
    return bytes > INT64_MAX ? INT64_MAX : static_cast<int64_t>(bytes);
}

bool SyncFileSystem(const std::string& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    return fd && ::syncfs(fd.Get()) == 0;
}

namespace {

UniqueFd LockExclusive(UniqueFd fd) {
    if (fd && ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        fd.Reset();
        errno = error;
    }
    return fd;
}

}  // namespace

FolderLock::~FolderLock() {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
}

// O_CLOEXEC: the game and the update script must not inherit a lock.
FolderLock LockFolder(const fs::path& folder) {
    FolderLock lock;
    UniqueFd fd =
        LockExclusive(UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    lock.busy_ = !fd && errno == EWOULDBLOCK;
    lock.handle_ = fd.Release();
    return lock;
}

bool FileNamesFollowWindowsRules() {
    return false;
}

UniqueFd LockFile(const std::string& path) {
    constexpr int kFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd fd(::open(path.c_str(), kFlags, 0600));
    struct stat st {};
    if (fd && ::fstat(fd.Get(), &st) == 0 && st.st_uid != ::geteuid()) {
        // Another user's file would let that user hold the lock for us.
        fd.Reset();
        if (::unlink(path.c_str()) != 0) return UniqueFd();
        fd.Reset(::open(path.c_str(), kFlags | O_EXCL, 0600));
    }
    return LockExclusive(std::move(fd));
}

namespace {

// Only this user can enter it or put anything in it. The desktop's runtime
// folder is taken as it is (a link to it included); the one we made must be that
// very folder, and is closed if it is ours but open.
bool OwnPrivateFolder(const std::string& path, bool madeByUs) {
    struct stat st {};
    const int r = madeByUs ? ::lstat(path.c_str(), &st) : ::stat(path.c_str(), &st);
    if (r != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 077) == 0) return true;
    return madeByUs && ::chmod(path.c_str(), 0700) == 0;
}

std::string AbsoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? value : "";
}

}  // namespace

std::string PrivateRuntimeFolder(const std::string& name) {
    // A runtime folder that others can enter is not the user's alone, and not used.
    const std::string runtime = AbsoluteEnv("XDG_RUNTIME_DIR");
    if (!runtime.empty() && OwnPrivateFolder(runtime, false)) return runtime;
    std::string temporary = AbsoluteEnv("TMPDIR");
    if (temporary.empty()) temporary = "/tmp";
    const std::string folder = temporary + "/" + name;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    // A name taken by another user (or a link) is refused, not followed.
    return OwnPrivateFolder(folder, true) ? folder : std::string();
}

}  // namespace korv
