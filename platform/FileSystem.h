#pragma once
// Files and folders. The program's own relative paths ("\" or "/" separators,
// from the manifest and the settings) reach the file system through InFolder;
// a folder the system gave (the client folder) is kept as it is. Error numbers
// are errno values.

#include <cstdint>
#include <filesystem>
#include <string>

#include "File.h"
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
// Creates a folder and every missing parent.
bool ForceDirectories(const std::filesystem::path& path, int* error = nullptr);
// Deletes a folder with everything in it, if it exists; failures are ignored.
void DeleteFolderTree(const std::filesystem::path& path);

// Replaces a whole file with bytes (AtomicReplace: never half written, a link
// at path is replaced). Raises EFileError.
void SaveBytes(const std::filesystem::path& path, const std::string& bytes);

// Free bytes for an unprivileged writer on the folder's file system; -1 when
// the file system cannot say.
int64_t FreeSpace(const std::string& folder);
// Flushes the whole file system that holds path (one call instead of an fsync
// per file). False with errno.
bool SyncFileSystem(const std::string& path);
// Takes an exclusive lock on a folder for as long as the returned descriptor
// lives; an invalid one with errno (EWOULDBLOCK: another holder) otherwise.
UniqueFd LockFolder(const std::string& folder);
// The same on a file, made (mode 0600) when missing; a link at path is refused,
// and a file of another user there counts as missing (it is replaced).
UniqueFd LockFile(const std::string& path);

// A folder for this user's locks and sockets that no other user can enter or
// have made: XDG_RUNTIME_DIR when it is the user's own and closed to others,
// else the folder name (made 0700) in the temporary folder (TMPDIR, else
// /tmp). Empty when neither can be had (another user took the name).
std::string PrivateRuntimeFolder(const std::string& name);

}  // namespace korv
