#include "StateFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/LittleEndian.h"

namespace korv {

namespace {
constexpr size_t kStateBytes = 8;
}

std::filesystem::path StateFilePath(const std::filesystem::path& clientFolder,
                                    const UnicodeString& gameExecutable) {
    return InFolder(clientFolder, FolderPart(gameExecutable) + u"data.dat");
}

bool ReadStateFile(const std::filesystem::path& path, int64_t& timestamp) {
    // O_NONBLOCK: a FIFO put in the file's place must not hang the launcher.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return false;
    unsigned char bytes[kStateBytes] = {};
    size_t have = 0;
    while (have < kStateBytes) {
        const ssize_t n = ::read(fd.Get(), bytes + have, kStateBytes - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    timestamp = static_cast<int64_t>(ReadLE64(bytes));
    return true;
}

void WriteStateFile(const std::filesystem::path& path, int64_t timestamp) {
    std::string bytes;
    AppendLE64(bytes, static_cast<uint64_t>(timestamp));
    AtomicReplace(path.native(), bytes);
}

}  // namespace korv
