#pragma once
// Hashing and bzip2 compression of the files to publish, on a pool of threads.

#include <filesystem>
#include <string>
#include <vector>

#include "tools/packsmith/PublishEntry.h"

namespace packsmith {

// Where the .bz2 of the file rel ("/" separators) lies in the server folder.
std::filesystem::path OutputPath(const std::filesystem::path& serverDir, const std::string& rel);

// Compresses every job to its .bz2 and fills in its size, mtime, MD5 and .bz2
// size; threads 0 means one per core. The first failure stops the other threads
// and is rethrown.
void CompressAll(const std::filesystem::path& clientDir, const std::filesystem::path& serverDir,
                 std::vector<Entry*> jobs, unsigned threads, int level, Warnings& warnings);

}  // namespace packsmith
