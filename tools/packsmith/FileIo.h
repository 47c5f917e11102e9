#pragma once
// Small file helpers on raw descriptors, so every error names its file. Errors
// throw Failure through ThrowCannot (Cli.h).

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace packsmith {

// Appended to a .bz2's name while it is compressed, until the rename that publishes it.
inline constexpr char kTempSuffix[] = ".packsmith-tmp";

// Reads up to size bytes; 0 at the end of the file.
size_t ReadSome(int fd, char* data, size_t size, const std::string& path);

int64_t MtimeNs(const struct stat& st);

// The whole of a regular file (links followed); every file of a skin is read
// here. Throws Failure when it cannot be read, is not a regular file (a FIFO is
// refused at once, not waited on) or holds more than maxBytes.
std::string ReadWholeFile(const std::string& path, size_t maxBytes);

}  // namespace packsmith
