/*
 * Locates, reads and writes the state file's eight-byte little-endian timestamp: a short file
 * reads with its missing high-order bytes left zero (an empty one gives 0 and true), and writing
 * goes through AtomicReplace so the old file stays until the new one is whole.
 */
#include "StateFile.h"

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
    // A FIFO put in the file's place must not hang the launcher.
    FileHandle file = FileHandle::OpenRead(path);
    if (!file) return false;
    unsigned char bytes[kStateBytes] = {};
    size_t have = 0;
    // Read may return fewer bytes than asked, so it loops; a 3-byte file ends at n == 0 with five
    // bytes still zero.
    while (have < kStateBytes) {
        const int64_t n = file.Read(bytes + have, kStateBytes - have);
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
    AtomicReplace(path, bytes);
}

}  // namespace korv
