#pragma once
// An open file of the system's own kind (a descriptor or a HANDLE), and the
// calls on files by path. Paths are std::filesystem paths built from the
// program's UTF-8 with PathFromUtf8. A failed call returns false (or an invalid
// handle) and leaves the system's error for SystemError::Last().

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace korv {

struct FileStatus {
    enum class Kind { Missing, Regular, Folder, Link, Other };
    Kind kind = Kind::Missing;
    uint64_t size = 0;
    int64_t mtimeNs = 0;  // only compared with another figure of the same system
};

class FileHandle {
  public:
    FileHandle() = default;
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = kInvalid; }
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // An existing file for reading; never waits on a FIFO or a device, and lets
    // others read, write, rename or delete the file meanwhile.
    static FileHandle OpenRead(const std::filesystem::path& path);
    // A new file for writing, readable and writable by its owner only until
    // TakePermissionsOf; fails when anything, a link included, has the name.
    static FileHandle CreateNew(const std::filesystem::path& path);
    // A file for writing, made (default permissions) or emptied.
    static FileHandle CreateOrTruncate(const std::filesystem::path& path);
    // An existing regular file for writing, its bytes kept; a link at the name
    // is not followed.
    static FileHandle OpenWrite(const std::filesystem::path& path);

    explicit operator bool() const { return handle_ != kInvalid; }
    // The descriptor or HANDLE, for the few calls of a platform file.
    intptr_t Native() const { return handle_; }

    // Bytes read, 0 at the end, -1 on failure (interrupted reads are retried).
    int64_t Read(void* data, size_t n);
    // Writes all n bytes; a write that takes nothing fails as a full disk.
    bool WriteAll(const void* data, size_t n);
    bool Status(FileStatus& status) const;
    // A regular file; otherwise false with the system's "is a folder" error for a
    // folder and its "invalid argument" error for anything else.
    bool IsRegular() const;
    bool Truncate(uint64_t size);
    bool Seek(uint64_t offset);
    bool Sync();
    // Where the system has no sync of a whole file system (Windows), each file is
    // flushed before it replaces another; elsewhere one sync ends the job.
    bool FlushForReplace();
    // The permissions of the file at model if it is a regular file, else the
    // usual ones for a new file (0644 where files have modes).
    bool TakePermissionsOf(const std::filesystem::path& model);
    // Closes and says whether the system took every write (NFS reports late).
    bool Close();

  private:
    static constexpr intptr_t kInvalid = -1;  // both -1 and INVALID_HANDLE_VALUE
    explicit FileHandle(intptr_t handle) : handle_(handle) {}
    intptr_t handle_ = kInvalid;
};

// The program's UTF-8 text as a path and back, right on every system (a plain
// std::string would pass through the ANSI code page on Windows).
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);

// Sets the calling thread's last error, so a cleanup can keep the first cause.
void SetLastSystemError(int code);

bool StatusOf(const std::filesystem::path& path, FileStatus& status, bool followLinks);
// Deletes one file (a link itself, never its target); a read-only file too.
bool RemoveFile(const std::filesystem::path& path);
// Puts from in the place of to (a link at to is replaced, not followed), with
// the write reaching the disk where the system can say so. A target that another
// program holds open (a running game, a virus scanner) is tried again for a
// short while before the move fails.
bool MoveOver(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace korv
