/*
 * Maps a POSIX stat result onto FileStatus: the kind from the mode bits, the size, and the
 * modification time in nanoseconds.
 */
#pragma once
// POSIX only: a stat result as the platform's FileStatus.

#include <sys/stat.h>

#include "platform/FileHandle.h"

namespace korv {

inline FileStatus FileStatusOf(const struct stat& st) {
    FileStatus status;
    status.kind = S_ISREG(st.st_mode)   ? FileStatus::Kind::Regular
                  : S_ISDIR(st.st_mode) ? FileStatus::Kind::Folder
                  : S_ISLNK(st.st_mode) ? FileStatus::Kind::Link
                                        : FileStatus::Kind::Other;
    status.size = static_cast<uint64_t>(st.st_size);
    // The seconds are widened to 64 bits before the multiply, so 2 s and 500 ns give 2000000500.
    status.mtimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return status;
}

}  // namespace korv
