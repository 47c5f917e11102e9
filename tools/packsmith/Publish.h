#pragma once
// packsmith publish: turns a client folder into what the update server serves —
// one .bz2 per file, files.xml and download.php.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace packsmith {

struct PublishOptions {
    std::filesystem::path clientDir;
    std::filesystem::path serverDir;
    std::string timestamp;  // hexadecimal digits; empty: the current Unix time
    std::vector<std::string> criticalGlobs;
    std::vector<std::string> onceGlobs;
    std::string selfFile;              // relative to clientDir, "/" or "\" separators; empty: none
    unsigned threads = 0;              // 0: one per core
    int level = 9;                     // bzip2 block size, 1..9
    bool force = false;                // compress everything, reuse no .bz2
    std::ostream* warnings = nullptr;  // "packsmith: warning: ..." lines; null: none
};

struct PublishSummary {
    size_t files = 0;  // entries in files.xml, the self entry included
    uint64_t sourceBytes = 0;
    uint64_t compressedBytes = 0;
    size_t reused = 0;   // .bz2 files kept from the previous publish
    size_t removed = 0;  // stale .bz2 files deleted
    size_t skipped = 0;  // symlinked folders, sockets, ... left out
    double seconds = 0;
};

// Publishes clientDir into serverDir. Throws UsageError for arguments that cannot
// work (bad timestamp or glob, serverDir inside clientDir, --self outside it) and
// Failure when the work fails (unreadable file, unpublishable name, disk full).
PublishSummary Publish(const PublishOptions& options);

// The name of the cache file in the server folder.
inline constexpr char kCacheName[] = ".packsmith-cache";

// 1 to 16 hexadecimal digits.
bool IsValidTimestamp(std::string_view text);
// The current Unix time, uppercase hexadecimal.
std::string CurrentTimestamp();

// Why a path relative to the client folder (with "/" separators) cannot be
// published, or nullopt when it can: a component holding "\", ":" or ";" (the
// launcher and download.php could not name it), control characters or invalid
// UTF-8 (files.xml could not carry it).
std::optional<std::string> UnpublishableReason(std::string_view relPath);

// download.php as it was in server/ when packsmith was built.
std::string_view EmbeddedDownloadPhp();

}  // namespace packsmith
