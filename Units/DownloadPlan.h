#pragma once
// Download planning: the work list in, the requests out. Entries larger than
// 10 MiB come first, one GET each; the rest go in download.php batches of about
// 20 MiB. Pure: nothing here touches the network or the disk.

#include <cstddef>
#include <string>
#include <vector>

#include "Units/Manifest.h"

namespace korv {

inline constexpr int64_t kSingleFileLimit = 10'485'760;

// Puts the entries larger than 10 MiB first, keeping the order of the rest
// stable only as far as the swaps allow (the order the server sees).
void PutLargeFirst(std::vector<File>& entries);

struct DownloadRequest {
    std::string url;
    std::string post;  // the batch body; empty for a GET
    size_t first = 0;  // the entries this request's streams belong to
    size_t end = 0;    // one past the last
    std::string path;  // url without the server's address
    bool IsBatch() const { return !post.empty(); }
};

// entries: the work list followed by the end marker, large entries first.
std::vector<DownloadRequest> PlanDownloads(const std::vector<File>& entries,
                                           const UnicodeString& serverAddress);

// The download.php body that asks for the entries [first, end).
std::string BatchBody(const std::vector<File>& entries, size_t first, size_t end);

// The batch list as one bzip2 stream (block size 9).
std::string CompressList(std::string_view list);
// The path ("\" as "/", percent-encoded, "/" kept) + ".bz2".
std::string SingleFilePath(const UnicodeString& path);

}  // namespace korv
