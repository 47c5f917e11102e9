#pragma once
// The state file data.dat: the timestamp of the last manifest that was applied
// completely. Its one home: where it lies, how it is read and written.

#include <cstdint>
#include <filesystem>

#include "platform/Text.h"

namespace korv {

// The client folder (ending with "/"), the folder part of the game executable,
// "data.dat".
std::filesystem::path StateFilePath(const std::filesystem::path& clientFolder,
                                    const UnicodeString& gameExecutable);

// Up to the first 8 bytes, little-endian (a shorter file fills the low-order
// bytes). False when the file cannot be read.
bool ReadStateFile(const std::filesystem::path& path, int64_t& timestamp);

// 8 bytes, little-endian, replacing the old file only once the new one is
// complete on disk. Raises EFileError.
void WriteStateFile(const std::filesystem::path& path, int64_t timestamp);

}  // namespace korv
