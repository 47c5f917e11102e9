#pragma once
// The cache file in the server folder (kCacheName): what the previous publish
// made for each file, so that a republish can keep the .bz2 of unchanged files.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tools/packsmith/PublishEntry.h"

namespace packsmith {

struct CacheEntry {
    uint64_t size = 0;
    int64_t mtimeNs = 0;
    std::string md5;
    uint64_t bz2Size = 0;
};

// The cache at path by relative path; empty when there is none. A file that is
// not a cache, or lines that do not parse, are ignored with a warning.
std::map<std::string, CacheEntry> ReadCache(const std::filesystem::path& path, Warnings& warnings);

void WriteCache(const std::filesystem::path& path, const std::vector<const Entry*>& entries);

}  // namespace packsmith
