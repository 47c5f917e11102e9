#pragma once
// Small file helpers on platform files, so every error names its file. Errors
// throw Failure through ThrowCannot (Cli.h). Paths are UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/FileHandle.h"

namespace packsmith {

// Appended to a .bz2's name while it is compressed, until the rename that publishes it.
inline constexpr char kTempSuffix[] = ".packsmith-tmp";

// Reads up to size bytes; 0 at the end of the file.
size_t ReadSome(korv::FileHandle& file, char* data, size_t size, const std::string& path);

// The whole of a regular file (links followed); every file of a skin is read
// here. Throws Failure when it cannot be read, is not a regular file (a FIFO is
// refused at once, not waited on) or holds more than maxBytes.
std::string ReadWholeFile(const std::string& path, size_t maxBytes);

}  // namespace packsmith
