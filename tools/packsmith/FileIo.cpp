#include "tools/packsmith/FileIo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/File.h"
#include "platform/Text.h"
#include "tools/packsmith/Cli.h"

namespace packsmith {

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

std::string ReadWholeFile(const std::string& path, size_t maxBytes) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come;
    // the type is checked before anything is read.
    const korv::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) ThrowCannot("read", path, errno);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) ThrowCannot("read", path, errno);
    if (S_ISDIR(st.st_mode)) ThrowCannot("read", path, EISDIR);
    if (!S_ISREG(st.st_mode)) {
        throw Failure("cannot read '" + korv::EscapeControls(path) + "': not a regular file");
    }
    const int flags = ::fcntl(fd.Get(), F_GETFL);
    if (flags == -1 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) == -1) {
        ThrowCannot("read", path, errno);
    }
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        throw Failure("cannot read '" + korv::EscapeControls(path) +
                      "': " + std::to_string(st.st_size) + " bytes, more than the " +
                      std::to_string(maxBytes) + " it may hold");
    }
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t filled = 0;
    while (filled < bytes.size()) {
        const size_t n = ReadSome(fd.Get(), bytes.data() + filled, bytes.size() - filled, path);
        if (n == 0) break;  // shrank while being read
        filled += n;
    }
    bytes.resize(filled);
    return bytes;
}

}  // namespace packsmith
