#include "tools/packsmith/FileIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "tools/packsmith/Cli.h"

namespace fs = std::filesystem;

namespace packsmith {

void Fd::Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

int Fd::Close() {
    const int r = ::close(fd_);
    fd_ = -1;
    return r;
}

void WriteAll(int fd, const char* data, size_t size, const std::string& path) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowCannot("write", path, errno);
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

size_t ReadSome(int fd, char* data, size_t size, const std::string& path) {
    for (;;) {
        const ssize_t n = ::read(fd, data, size);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) ThrowCannot("read", path, errno);
    }
}

int64_t MtimeNs(const struct stat& st) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

void WriteFileAtomic(const fs::path& path, std::string_view bytes, bool sync) {
    const std::string temp = path.string() + kTempSuffix;
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) ThrowCannot("write", temp, errno);
    WriteAll(fd.Get(), bytes.data(), bytes.size(), temp);
    if (sync && ::fsync(fd.Get()) != 0) ThrowCannot("write", temp, errno);
    if (fd.Close() != 0) ThrowCannot("write", temp, errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) ThrowCannot("rename", temp, errno);
}

}  // namespace packsmith
