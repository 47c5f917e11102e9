#pragma once
// Files and folders. The program's own relative paths ("\" or "/" separators,
// from the manifest and the settings) reach the file system through InFolder;
// a folder the system gave (the client folder) is kept as it is. Error codes
// are the system's own (SystemError).

#include <cstdint>
#include <filesystem>
#include <string>

#include "File.h"
#include "FileHandle.h"
#include "Text.h"

namespace korv {

// relative (the data's "\" turned into "/") inside folder, which is taken byte
// for byte: its own "\" is part of a name.
std::filesystem::path InFolder(const std::filesystem::path& folder, std::u16string_view relative);

// A file (not a folder) exists at the path; links are followed.
bool FileExists(const std::filesystem::path& path);
bool DirectoryExists(const std::filesystem::path& path);
// Creates one folder; false with the error number when it cannot.
bool CreateDir(const std::filesystem::path& path, int* error = nullptr);
// Removes a folder that is empty (a link to one is not followed); false with
// the error otherwise.
bool RemoveEmptyDir(const std::filesystem::path& path);
// Creates a folder and every missing parent.
bool ForceDirectories(const std::filesystem::path& path, int* error = nullptr);
// Deletes a folder with everything in it, if it exists; failures are ignored.
void DeleteFolderTree(const std::filesystem::path& path);

// Replaces a whole file with bytes (AtomicReplace: never half written, a link
// at path is replaced). Raises EFileError.
void SaveBytes(const std::filesystem::path& path, const std::string& bytes);

// Free bytes for an unprivileged writer on the folder's file system (folder in
// UTF-8); -1 when the file system cannot say.
int64_t FreeSpace(const std::string& folder);
// Makes every write under path durable: one sync of its file system where the
// system has one; elsewhere each file was flushed before it replaced another
// (FileHandle::FlushForReplace) and this does nothing. False with the error.
bool SyncFileSystem(const std::string& path);

// One job per folder: held for as long as the object lives. POSIX locks the
// folder itself; Windows, where a folder cannot be locked, holds a named mutex
// made from the folder's final path.
class FolderLock {
  public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    explicit operator bool() const { return handle_ != -1; }
    // Not held because another holder has it (rather than a failure, whose
    // error SystemError::Last() gives right after LockFolder).
    bool Busy() const { return busy_; }

  private:
    friend FolderLock LockFolder(const std::filesystem::path& folder);
    intptr_t handle_ = -1;
    bool busy_ = false;
};
FolderLock LockFolder(const std::filesystem::path& folder);

// The system keeps to Windows' rules for file names (WindowsNames.h): a release
// must not name a file it cannot hold.
bool FileNamesFollowWindowsRules();

// POSIX only (the desktop's single-instance lock):
// The same on a file, made (mode 0600) when missing; a link at path is refused,
// and a file of another user there counts as missing (it is replaced).
UniqueFd LockFile(const std::string& path);

// A folder for this user's locks and sockets that no other user can enter or
// have made: XDG_RUNTIME_DIR when it is the user's own and closed to others,
// else the folder name (made 0700) in the temporary folder (TMPDIR, else
// /tmp). Empty when neither can be had (another user took the name).
std::string PrivateRuntimeFolder(const std::string& name);

}  // namespace korv
