#include "tools/packsmith/FileIo.h"

#include <unistd.h>

#include <cerrno>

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

}  // namespace packsmith
