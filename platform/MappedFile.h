#pragma once
// A whole file mapped read-only into memory, so that a reader takes views of it
// and copies only what it keeps.

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace korv {

class MappedFile {
  public:
    MappedFile() = default;
    // Maps a regular file. Throws EFileError naming the path and the system's
    // reason: "Cannot open file" (missing, a folder, no access), "Cannot read
    // file" (not a regular file), "Cannot map file".
    explicit MappedFile(const std::filesystem::path& path);
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Empty for an empty file; valid as long as this object.
    std::string_view Bytes() const;
    // The permission bits a replacement keeps (st_mode & 07777; 0644 on Windows,
    // where a file has none).
    uint32_t Mode() const { return mode_; }

  private:
    void Unmap() noexcept;

    const char* data_ = nullptr;
    uint64_t size_ = 0;
    uint32_t mode_ = 0;
};

// The file this process runs from, as it can be mapped: /proc/self/exe on POSIX
// (still the running file after a new copy was renamed over its path), the
// module's path on Windows (a running .exe cannot be replaced there).
std::filesystem::path RunningImagePath();

}  // namespace korv
