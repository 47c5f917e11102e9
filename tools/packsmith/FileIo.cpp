/*
 * Reads files through korv::FileHandle so that each failure becomes a Failure naming the path.
 * ReadSome wraps a single read. ReadWholeFile opens the file and checks its status, kind and size
 * against a limit. It then calls ReadSome in a loop until the size from the status is filled or
 * the file runs out early.
 */
#include "tools/packsmith/FileIo.h"

#include "platform/SystemError.h"
#include "platform/Text.h"
#include "tools/packsmith/Cli.h"

namespace packsmith {

size_t ReadSome(korv::FileHandle& file, char* data, size_t size, const std::string& path) {
    const int64_t n = file.Read(data, size);
    // A negative count is treated as failure and reported with the code from SystemError::Last.
    // Zero passes through, and callers take it as the end of the file.
    if (n < 0) ThrowCannot("read", path, korv::SystemError::Last().code);
    return static_cast<size_t>(n);
}

std::string ReadWholeFile(const std::string& path, size_t maxBytes) {
    // A FIFO is never waited on; the type is checked before anything is read.
    korv::FileHandle file = korv::FileHandle::OpenRead(korv::PathFromUtf8(path));
    if (!file) ThrowCannot("read", path, korv::SystemError::Last().code);
    korv::FileStatus status;
    if (!file.Status(status)) ThrowCannot("read", path, korv::SystemError::Last().code);
    if (status.kind == korv::FileStatus::Kind::Folder) {
        file.IsRegular();  // the system's own "is a folder" error
        ThrowCannot("read", path, korv::SystemError::Last().code);
    }
    if (status.kind != korv::FileStatus::Kind::Regular) {
        throw Failure("cannot read '" + korv::EscapeControls(path) + "': not a regular file");
    }
    if (status.size > maxBytes) {
        throw Failure("cannot read '" + korv::EscapeControls(path) +
                      "': " + std::to_string(status.size) + " bytes, more than the " +
                      std::to_string(maxBytes) + " it may hold");
    }
    // The buffer is sized from the status taken before reading. A file that grows afterwards is
    // cut at that size, and one that shrinks ends the loop early.
    std::string bytes(static_cast<size_t>(status.size), '\0');
    size_t filled = 0;
    while (filled < bytes.size()) {
        const size_t n = ReadSome(file, bytes.data() + filled, bytes.size() - filled, path);
        if (n == 0) break;  // shrank while being read
        filled += n;
    }
    // This drops the unread zero bytes after an early end, so the result holds only what was
    // actually read.
    bytes.resize(filled);
    return bytes;
}

}  // namespace packsmith
