/*
 * Windows form of FolderHandle. There are no folder-relative calls here, so each handle keeps its
 * full path in path_ and joins names onto it. Attributes are checked before a subfolder is opened
 * or an entry removed, so links are taken away as entries and never walked into.
 */
#include <windows.h>

#include <utility>

#include "platform/FolderHandle.h"
#include "platform/WindowsPath.h"

namespace korv {

namespace {

// handle_ stores a HANDLE as an integer. INVALID_HANDLE_VALUE reads as -1, so a failed CreateFileW
// leaves the handle false.
HANDLE H(intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// Held open so the folder cannot be removed or renamed during the walk; the
// reparse point itself, never its target.
intptr_t OpenFolder(const std::filesystem::path& path, DWORD flags) {
    return reinterpret_cast<intptr_t>(::CreateFileW(
        WidePath(path).c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
}

}  // namespace

FolderHandle::~FolderHandle() {
    if (handle_ != -1) ::CloseHandle(H(handle_));
}

FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) ::CloseHandle(H(handle_));
        handle_ = std::exchange(other.handle_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

FolderHandle FolderHandle::Open(const std::filesystem::path& folder) {
    FolderHandle handle;
    handle.handle_ = OpenFolder(folder, 0);
    // path_ is set only when the open succeeded.
    if (handle) handle.path_ = folder;
    return handle;
}

FolderHandle FolderHandle::OpenSub(const std::string& name) const {
    FolderHandle handle;
    const std::filesystem::path path = path_ / PathFromUtf8(name);
    const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
    // A missing name leaves the error from GetFileAttributesW for IsMissingError to read.
    if (attributes == INVALID_FILE_ATTRIBUTES) return handle;
    // A junction or a folder link is not walked into.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::SetLastError(ERROR_DIRECTORY);
        return handle;
    }
    // FILE_FLAG_OPEN_REPARSE_POINT opens the entry itself rather than anything it points to.
    handle.handle_ = OpenFolder(path, FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle) handle.path_ = path;
    return handle;
}

bool FolderHandle::List(std::vector<std::string>& names) const {
    WIN32_FIND_DATAW found{};
    const HANDLE find = ::FindFirstFileExW(WidePath(path_ / L"*").c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
    // No match at all counts as an empty folder and succeeds; any other failure returns false.
    if (find == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(PathToUtf8(std::wstring(name)));
    } while (::FindNextFileW(find, &found));
    // FindClose may change the last error, so it is saved and restored. Only ERROR_NO_MORE_FILES
    // means the listing ran to its end.
    const DWORD error = ::GetLastError();
    ::FindClose(find);
    ::SetLastError(error);
    return error == ERROR_NO_MORE_FILES;
}

bool FolderHandle::StatusAt(const std::string& name, FileStatus& status) const {
    // false asks for the link itself rather than its target, as the POSIX form does with
    // AT_SYMLINK_NOFOLLOW.
    return StatusOf(path_ / PathFromUtf8(name), status, false);
}

bool FolderHandle::RemoveAt(const std::string& name) const {
    const std::filesystem::path path = path_ / PathFromUtf8(name);
    const DWORD attributes = ::GetFileAttributesW(WidePath(path).c_str());
    // A link to a folder is a folder entry: RemoveDirectoryW takes the link away
    // and leaves its target alone.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return ::RemoveDirectoryW(WidePath(path).c_str());
    }
    // Plain files and links to files go through RemoveFile.
    return RemoveFile(path);
}

bool FolderHandle::RemoveFolderAt(const std::string& name) const {
    return ::RemoveDirectoryW(WidePath(path_ / PathFromUtf8(name)).c_str());
}

bool IsMissingError(int code) {
    // ERROR_PATH_NOT_FOUND comes when a folder on the way is missing, rather than the final name.
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

bool IsNotAFolderError(int code) {
    // This is the code OpenSub sets for a reparse point or for anything that is not a folder.
    return code == ERROR_DIRECTORY;
}

bool IsNotEmptyError(int code) {
    return code == ERROR_DIR_NOT_EMPTY;
}

}  // namespace korv
