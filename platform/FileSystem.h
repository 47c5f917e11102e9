#pragma once
// Files and folders by the program's own paths ("\" or "/" separators, relative
// paths resolved against the current folder). Error numbers are errno values.

#include <cstdint>
#include <string>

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

}  // namespace korv
