#include "FileSystem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "File.h"

namespace korv {

namespace fs = std::filesystem;

bool FileExists(const UnicodeString& path) {
    struct stat st {};
    return !path.empty() && ::stat(FixPath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const UnicodeString& path) {
    struct stat st {};
    return !path.empty() && ::stat(FixPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDir(const UnicodeString& path, int* error) {
    if (::mkdir(FixPath(path).c_str(), 0777) == 0) return true;
    if (error) *error = errno;
    return false;
}

bool ForceDirectories(const UnicodeString& path, int* error) {
    std::string p = FixPath(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.empty() || DirectoryExists(Utf8ToUtf16(p))) return true;
    const auto slash = p.find_last_of('/');
    if (slash != std::string::npos && slash > 0 &&
        !ForceDirectories(Utf8ToUtf16(p.substr(0, slash)), error)) {
        return false;
    }
    if (::mkdir(p.c_str(), 0777) == 0 || (errno == EEXIST && DirectoryExists(Utf8ToUtf16(p)))) {
        return true;
    }
    if (error) *error = errno;
    return false;
}

void DeleteFolderTree(const UnicodeString& path) {
    std::error_code ec;
    const fs::path p(FixPath(path));
    if (fs::is_directory(fs::symlink_status(p, ec))) fs::remove_all(p, ec);
}

void SaveBytes(const UnicodeString& path, const std::string& bytes) {
    AtomicReplace(FixPath(path), bytes);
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

// O_CLOEXEC: the game and the update script must not inherit a lock.
UniqueFd LockFolder(const std::string& folder) {
    return LockExclusive(UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
}

UniqueFd LockFile(const std::string& path) {
    return LockExclusive(
        UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)));
}

}  // namespace korv
