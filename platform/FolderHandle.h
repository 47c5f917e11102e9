#pragma once
// A folder held open for a walk that never follows links: names are looked up
// in the folder itself, so a folder swapped for a link meanwhile is not walked
// into. Names are UTF-8; failures leave the system's error for
// SystemError::Last().

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/FileHandle.h"

namespace korv {

class FolderHandle {
  public:
    FolderHandle() = default;
    ~FolderHandle();
    FolderHandle(FolderHandle&& other) noexcept;
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    // A folder by path, links followed (the client folder may be one).
    static FolderHandle Open(const std::filesystem::path& folder);
    // The folder name in this one; a link or anything that is not a folder fails
    // with an error IsNotAFolderError takes.
    FolderHandle OpenSub(const std::string& name) const;
    explicit operator bool() const { return handle_ != -1; }

    // Every name in the folder but "." and "..".
    bool List(std::vector<std::string>& names) const;
    // What name is, the link itself for a link.
    bool StatusAt(const std::string& name, FileStatus& status) const;
    // Removes a file or a link (one to a folder too, as a reparse point is),
    // never what a link points at.
    bool RemoveAt(const std::string& name) const;
    // Removes an empty folder.
    bool RemoveFolderAt(const std::string& name) const;

  private:
    intptr_t handle_ = -1;
    std::filesystem::path path_;  // where the system has no calls relative to a folder
};

// The kinds of failure a walk tells apart, by the system's error code.
bool IsMissingError(int code);
bool IsNotAFolderError(int code);
bool IsNotEmptyError(int code);

}  // namespace korv
