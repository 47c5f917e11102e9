#pragma once
// What an interrupted single-file download received, kept so that the next
// attempt (a retry, or the player's next job) asks the server for the rest
// only. The compressed body is kept exactly as it arrived: replayed through
// the stream decoder it rebuilds the file and its digest, so no decoder state
// is saved and nothing half-decoded is ever trusted or put in place. Each entry
// has one file in a folder beside data.dat that no manifest entry may name; its
// name is a digest of the entry's path and MD5, so a new release of the file
// never meets old bytes, and its header holds the server's validator (ETag or
// Last-Modified), which the next request sends back in If-Range.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Units/Manifest.h"
#include "Units/StreamDecoder.h"
#include "platform/FileHandle.h"

namespace korv {

inline constexpr char16_t kKeptFolderName[] = u"partial";

// The kept folder, as a manifest path relative to the client folder: the
// folder of data.dat (the folder part of gameExecutable) and kKeptFolderName.
UnicodeString KeptFolderEntry(std::u16string_view gameExecutable);

// A validator fit to be sent back as a header value: printable ASCII, short.
bool UsableValidator(std::string_view validator);

struct KeptBody {
    std::string validator;
    int64_t size = 0;  // body bytes kept
};

class KeptDownloads {
  public:
    // folder: where the kept files lie (made when the first one is).
    // Keeping stops when a write would leave less than freeSpaceReserve free.
    KeptDownloads(std::filesystem::path folder, int64_t freeSpaceReserve, FreeSpaceQuery freeSpace);
    ~KeptDownloads();
    KeptDownloads(const KeptDownloads&) = delete;
    KeptDownloads& operator=(const KeptDownloads&) = delete;

    // What is kept for the entry; nothing when there is none, and a file that
    // is not one of ours is dropped.
    std::optional<KeptBody> Find(const File& entry);
    // The kept body, in chunks, to sink; false when it could not be read whole
    // or sink refused a chunk.
    bool Replay(const File& entry, const std::function<bool(const char*, size_t)>& sink);

    // Starts keeping a new body for the entry (what was kept goes). False when
    // nothing can be kept: no usable validator, or the file cannot be made.
    bool Start(const File& entry, std::string_view validator);
    // Continues the kept body of the entry after its first size bytes.
    bool Continue(const File& entry, int64_t size);
    // Appends to the body being kept. A write that fails, or that would eat
    // into the reserve, ends keeping and drops the file; the transfer itself
    // goes on, it only cannot be resumed.
    void Append(const char* data, size_t n);
    bool Keeping() const { return static_cast<bool>(file_); }
    // Stops keeping; the bytes stay for the next attempt.
    void Close();

    // Removes the entry's kept bytes, and the folder once it is empty.
    void Drop(const File& entry);
    // Removes every kept file that no entry of the work list asks for.
    void KeepOnly(const std::vector<File>& entries);
    // Bytes held in the folder, headers included.
    int64_t TotalBytes() const;

    std::filesystem::path PathOf(const File& entry) const;

  private:
    bool Flush();
    void Abort();

    std::filesystem::path folder_;
    int64_t reserve_;
    FreeSpaceQuery freeSpace_;
    FileHandle file_;
    std::filesystem::path open_;  // the file being kept
    std::string pending_;         // appended bytes not yet written
    int64_t sinceCheck_ = 0;      // bytes written since free space was last asked
};

}  // namespace korv
