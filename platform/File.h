#pragma once
// Whole-file writes and file errors (callers with the program's own paths
// convert them with FixPath first). UniqueFd and WriteAll are POSIX only: the
// descriptors of sockets and pipes; files go through FileHandle.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace korv {

// Owning file descriptor; move-only; closes on destruction.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives up ownership: the caller closes the descriptor (and sees what close says).
    int Release();
    // Closes the held descriptor, if any, and takes fd.
    void Reset(int fd = -1);

  private:
    int fd_ = -1;
};

// Writes all n bytes (retries EINTR and short writes). False with errno set on
// failure (errno ENOSPC for a write of 0).
bool WriteAll(int fd, const void* data, size_t n);

// Raises EFileError as `Cannot create file "path". No such file or directory`:
// what, the path (UTF-8) in quotes, the system's text for the error code.
[[noreturn]] void ThrowFileError(std::string_view what, const std::string& path, int error);

// Replaces the file at path with bytes: a temporary in the same folder, fsync,
// rename over path, fsync of the folder. Readers see the old file or the whole
// new one, never a part. A symbolic link at path is replaced, not written
// through. The file gets exactly mode where files have modes (the umask does
// not apply). The temporary is removed on any failure. Raises EFileError naming
// path and the system's reason.
void AtomicReplace(const std::filesystem::path& path, std::string_view bytes, mode_t mode = 0644);

}  // namespace korv
