#pragma once
// Windows only: the UTF-16 form of a path for the W calls, with "\\?\" before a
// long absolute one so that it is not cut at MAX_PATH.

#include <filesystem>
#include <string>
#include <string_view>

namespace korv {

std::wstring WidePath(const std::filesystem::path& path);

// The name of a kernel object that stands for a folder: prefix and the SHA-1
// of the folder's final path in capitals (every spelling of one folder, 8.3
// names and links included, gives one name; a name may hold no "\" past its
// namespace). Empty, with the system's error, when the folder cannot be opened.
std::wstring FolderMutexName(const std::filesystem::path& folder, std::wstring_view prefix);

// The named mutex that stands for a folder's job lock: "Local\korvessa-job-"
// and the folder's digest, as above.
std::wstring JobMutexName(const std::filesystem::path& folder);

}  // namespace korv
