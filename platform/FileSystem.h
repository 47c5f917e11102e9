#pragma once
// Files and folders by the program's own paths ("\" or "/" separators, relative
// paths resolved against the current folder). Error numbers are errno values.

#include <cstdint>
#include <string>

#include "File.h"
#include "Text.h"

namespace korv {

// A file (not a folder) exists at the path; links are followed.
bool FileExists(const UnicodeString& path);
bool DirectoryExists(const UnicodeString& path);
// Creates one folder; false with the error number when it cannot.
bool CreateDir(const UnicodeString& path, int* error = nullptr);
// Creates a folder and every missing parent.
bool ForceDirectories(const UnicodeString& path, int* error = nullptr);
// Deletes a folder with everything in it, if it exists; failures are ignored.
void DeleteFolderTree(const UnicodeString& path);

// Replaces a whole file with bytes (AtomicReplace: never half written, a link
// at path is replaced). Raises EFileError.
void SaveBytes(const UnicodeString& path, const std::string& bytes);

// Free bytes for an unprivileged writer on the folder's file system; -1 when
// the file system cannot say.
int64_t FreeSpace(const std::string& folder);
// Flushes the whole file system that holds path (one call instead of an fsync
// per file). False with errno.
bool SyncFileSystem(const std::string& path);
// Takes an exclusive lock on a folder for as long as the returned descriptor
// lives; an invalid one with errno (EWOULDBLOCK: another holder) otherwise.
UniqueFd LockFolder(const std::string& folder);
// The same on a file, made (mode 0600) when missing; a link at path is refused.
UniqueFd LockFile(const std::string& path);

}  // namespace korv
