#include <windows.h>

#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/Sha1.h"
#include "platform/WindowsPath.h"

namespace korv {

namespace fs = std::filesystem;

bool CreateDir(const fs::path& path, int* error) {
    if (::CreateDirectoryW(WidePath(path).c_str(), nullptr)) return true;
    if (error) *error = static_cast<int>(::GetLastError());
    return false;
}

bool RemoveEmptyDir(const fs::path& path) {
    return ::RemoveDirectoryW(WidePath(path).c_str());
}

int64_t FreeSpace(const std::string& folder) {
    ULARGE_INTEGER available{};
    const std::wstring wide = WidePath(PathFromUtf8(folder.empty() ? "." : folder));
    if (!::GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr)) return -1;
    return available.QuadPart > INT64_MAX ? INT64_MAX : static_cast<int64_t>(available.QuadPart);
}

// Each file was flushed before it replaced another (FileHandle::FlushForReplace);
// a whole volume can be flushed only by an administrator.
bool SyncFileSystem(const std::string&) {
    return true;
}

std::wstring FolderMutexName(const fs::path& folder, std::wstring_view prefix) {
    const HANDLE handle =
        ::CreateFileW(WidePath(folder).c_str(), FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    std::vector<wchar_t> name(MAX_PATH);
    DWORD n = ::GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                          FILE_NAME_NORMALIZED);
    if (n >= name.size()) {
        name.resize(n + 1);
        n = ::GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                        FILE_NAME_NORMALIZED);
    }
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    if (n == 0 || n >= name.size()) {
        ::SetLastError(error);
        return {};
    }
    ::CharUpperBuffW(name.data(), n);
    const auto digest = Sha1Of(PathToUtf8(fs::path(std::wstring(name.data(), n))));
    std::wstring mutex(prefix);
    static constexpr wchar_t kHex[] = L"0123456789abcdef";
    for (const uint8_t byte : digest) {
        mutex.push_back(kHex[byte >> 4]);
        mutex.push_back(kHex[byte & 15]);
    }
    return mutex;
}

std::wstring JobMutexName(const fs::path& folder) {
    return FolderMutexName(folder, L"Local\\korvessa-job-");
}

FolderLock::~FolderLock() {
    if (handle_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// LockFileEx on a folder's handle fails under Wine; a named mutex that exists
// is the lock instead. It is never owned, only held open, so any thread may end
// it, and it goes with the last handle, a crashed holder's included.
FolderLock LockFolder(const fs::path& folder) {
    FolderLock lock;
    const std::wstring name = JobMutexName(folder);
    if (name.empty()) return lock;
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) {
        // Made by a holder with other rights (an elevated launcher): still held.
        lock.busy_ = ::GetLastError() == ERROR_ACCESS_DENIED;
        return lock;
    }
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        lock.busy_ = true;
        ::SetLastError(ERROR_ALREADY_EXISTS);
        return lock;
    }
    lock.handle_ = reinterpret_cast<intptr_t>(mutex);
    return lock;
}

bool FileNamesFollowWindowsRules() {
    return true;
}

}  // namespace korv
