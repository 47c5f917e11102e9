#pragma once
// Download planning: the work list in, the requests out. Entries larger than
// 10 MiB come first, one GET each; the rest go in download.php batches of about
// 20 MiB, or, for a server of static files alone, one GET each too, side by
// side. Pure: nothing here touches the network or the disk.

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
    // May run beside the other such requests, each with a decoder of its own.
    bool concurrent = false;
    bool IsBatch() const { return !post.empty(); }
};

// entries: the work list followed by the end marker, large entries first.
// noBatch: no download.php; every file by a GET that names its content, so
// that a cache in front of the server can keep the answer.
std::vector<DownloadRequest> PlanDownloads(const std::vector<File>& entries,
                                           const UnicodeString& serverAddress,
                                           bool noBatch = false);

// The batch list as one bzip2 stream (block size 9).
std::string CompressList(std::string_view list);
// The path ("\" as "/", percent-encoded, "/" kept) + ".bz2".
std::string SingleFilePath(const UnicodeString& path);
// The same + "?" + the entry's MD5 in 32 lowercase digits: an address that
// names the content.
std::string ContentPath(const File& entry);

}  // namespace korv
