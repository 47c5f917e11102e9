/*
 * Implements FileHandle and the path calls on POSIX with open flags and plain system calls, each
 * reporting failure through errno for SystemError::Last(). The handle is an int descriptor widened
 * to intptr_t, with -1 as the invalid value, and Fd narrows it back for every call.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/File.h"
#include "platform/FileHandle.h"
#include "platform/FileStatusPosix.h"

namespace korv {

namespace {

int Fd(intptr_t handle) {
    return static_cast<int>(handle);
}

}  // namespace

FileHandle::~FileHandle() {
    // The result of close is lost here; Close is the call that reports it.
    if (handle_ != kInvalid) ::close(Fd(handle_));
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // Without this check, a self-move would close the descriptor it keeps.
    if (this != &other) {
        if (handle_ != kInvalid) ::close(Fd(handle_));
        handle_ = std::exchange(other.handle_, kInvalid);
    }
    return *this;
}

// O_NONBLOCK: a FIFO put at a file's path must not hold the reader; it does
// nothing to regular files.
FileHandle FileHandle::OpenRead(const std::filesystem::path& path) {
    return FileHandle(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
}

// O_EXCL with O_NOFOLLOW: whatever appears at the name meanwhile is never
// written through.
FileHandle FileHandle::CreateNew(const std::filesystem::path& path) {
    return FileHandle(::open(
        path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
}

FileHandle FileHandle::CreateOrTruncate(const std::filesystem::path& path) {
    // The 0644 is narrowed by the umask, unlike the mode TakePermissionsOf sets with fchmod.
    return FileHandle(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644));
}

FileHandle FileHandle::OpenWrite(const std::filesystem::path& path) {
    // O_NOFOLLOW makes open fail on a link at the name. With O_NONBLOCK, a FIFO that has no reader
    // fails at once instead of waiting.
    return FileHandle(
        ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
}

int64_t FileHandle::Read(void* data, size_t n) {
    for (;;) {
        const ssize_t got = ::read(Fd(handle_), data, n);
        // Any other error returns -1, with errno kept for the caller.
        if (got >= 0 || errno != EINTR) return got;
    }
}

bool FileHandle::WriteAll(const void* data, size_t n) {
    return korv::WriteAll(Fd(handle_), data, n);
}

bool FileHandle::Status(FileStatus& status) const {
    struct stat st {};
    if (::fstat(Fd(handle_), &st) != 0) return false;
    status = FileStatusOf(st);
    return true;
}

bool FileHandle::IsRegular() const {
    struct stat st {};
    if (::fstat(Fd(handle_), &st) != 0) return false;
    if (S_ISREG(st.st_mode)) return true;
    // These values make the system's message name the cause, such as "is a directory" for a
    // folder.
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
}

bool FileHandle::Truncate(uint64_t size) {
    return ::ftruncate(Fd(handle_), static_cast<off_t>(size)) == 0;
}

bool FileHandle::Seek(uint64_t offset) {
    return ::lseek(Fd(handle_), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool FileHandle::Sync() {
    return ::fsync(Fd(handle_)) == 0;
}

bool FileHandle::FlushForReplace() {
    return true;
}

bool FileHandle::TakePermissionsOf(const std::filesystem::path& model) {
    struct stat st {};
    const mode_t mode =
        ::lstat(model.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : 0644;
    return ::fchmod(Fd(handle_), mode) == 0;
}

bool FileHandle::Close() {
    // close(-1) fails with EBADF, as a missing file should.
    return ::close(Fd(std::exchange(handle_, kInvalid))) == 0;
}

void SetLastSystemError(int code) {
    errno = code;
}

bool StatusOf(const std::filesystem::path& path, FileStatus& status, bool followLinks) {
    struct stat st {};
    const int r = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (r != 0) {
        status = FileStatus{};
        return false;
    }
    status = FileStatusOf(st);
    return true;
}

bool RemoveFile(const std::filesystem::path& path) {
    return ::unlink(path.c_str()) == 0;
}

bool MoveOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    // rename replaces to in one step, and a link at to is replaced itself.
    return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace korv
