#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/File.h"

namespace korv {

namespace {

// Leaves room in a 255-byte name for the dot and the ".tmp-XXXXXX" suffix.
constexpr size_t kMaxNameInTemporary = 200;

// "folder/.name.tmp-XXXXXX": hidden, and in the target's folder so that the
// rename stays within one file system.
std::string TemporaryPattern(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string pattern(path, 0, nameStart);
    pattern.push_back('.');
    pattern.append(path, nameStart, kMaxNameInTemporary);
    pattern.append(".tmp-XXXXXX");
    return pattern;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
}

int UniqueFd::Release() {
    return std::exchange(fd_, -1);
}

void UniqueFd::Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

bool WriteAll(int fd, const void* data, size_t n) {
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) {
            errno = ENOSPC;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

void AtomicReplace(const std::filesystem::path& target, std::string_view bytes, mode_t mode) {
    const std::string& path = target.native();
    std::string temporary = TemporaryPattern(path);
    UniqueFd file(::mkstemp(temporary.data()));
    if (!file) ThrowFileError("Cannot create file", path, errno);
    const auto fail = [&](const char* what) {
        const int error = errno;
        file.Reset();
        ::unlink(temporary.c_str());
        ThrowFileError(what, path, error);
    };
    if (::fchmod(file.Get(), mode) != 0) fail("Cannot write file");
    if (!WriteAll(file.Get(), bytes.data(), bytes.size())) fail("Cannot write file");
    if (::fsync(file.Get()) != 0) fail("Cannot write file");
    // close() is where some file systems (NFS) report a delayed write error.
    if (::close(file.Release()) != 0) fail("Cannot write file");
    if (::rename(temporary.c_str(), path.c_str()) != 0) fail("Cannot replace file");
    // The rename reaches the disk only with its folder. The new file is in place
    // already, so a folder that refuses the sync costs durability, not the write.
    const UniqueFd folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) ::fsync(folder.Get());
}

}  // namespace korv
