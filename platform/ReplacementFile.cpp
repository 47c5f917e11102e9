#include "ReplacementFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace korv {

std::string PartialName(const std::string& target) {
    return target + kPartialSuffix;
}

bool ReplacementFile::Open(const std::string& target) {
    Discard();
    const std::string temp = PartialName(target);
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return false;
    struct stat st {};
    const mode_t mode =
        ::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : 0644;
    // O_EXCL with O_NOFOLLOW: whatever appears at the temporary's name between
    // the unlink and here is never written through.
    UniqueFd fd(::open(temp.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    if (!fd) return false;
    if (::fchmod(fd.Get(), mode) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        errno = error;
        return false;
    }
    fd_ = std::move(fd);
    target_ = target;
    temp_ = temp;
    return true;
}

bool ReplacementFile::Commit() {
    if (!fd_) {
        errno = EBADF;
        return false;
    }
    // No fsync here: one sync of the whole file system ends a successful job,
    // and a per-file fsync would cost the download most of its speed.
    const int closed = ::close(fd_.Release());
    if (closed != 0 || ::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp_.c_str());
        errno = error;
        return false;
    }
    return true;
}

void ReplacementFile::Discard() {
    if (!fd_) return;
    fd_.Reset();
    ::unlink(temp_.c_str());
}

}  // namespace korv
