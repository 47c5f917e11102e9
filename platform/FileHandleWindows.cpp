/*
 * Implements FileHandle and the path calls on Windows over CreateFileW handles, leaving failures
 * in the thread's last error for SystemError::Last(). Paths become wide strings through WidePath.
 * Reads and writes go in chunks of at most one gibibyte, because the API counts bytes in 32-bit
 * DWORDs. Deleting and replacing a file first clears its read-only attribute through
 * WritableForNow and restores it if the call fails. MoveOver also retries while another program
 * holds the target.
 */
#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/FileHandle.h"
#include "platform/WindowsPath.h"

namespace korv {

namespace {

// Others may read, write, rename and delete a file we hold: a virus scanner or
// the game must not find the launcher in its way.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A file held by another program (a running game, a virus scanner) is often
// free again within a second.
constexpr int kBusyTries = 10;
// With ten tries, MoveOver waits at most nine pauses, 900 ms in all, before it gives up.
constexpr DWORD kBusyPauseMs = 100;

HANDLE H(intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

intptr_t Own(HANDLE handle) {
    return reinterpret_cast<intptr_t>(handle);
}

int64_t Nanoseconds(const FILETIME& time) {
    // FILETIME splits its count of 100-nanosecond ticks into two 32-bit halves; joined, they make
    // one tick count.
    const uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<int64_t>(ticks) * 100;
}

FileStatus::Kind KindOf(DWORD attributes) {
    // The reparse bit is checked first, so a junction to a folder counts as a link, not a folder.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return FileStatus::Kind::Link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileStatus::Kind::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return FileStatus::Kind::Other;
    return FileStatus::Kind::Regular;
}

bool StatusOfHandle(HANDLE handle, FileStatus& status) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return false;
    // An opened handle is the link's target already.
    status.kind = KindOf(info.dwFileAttributes & ~FILE_ATTRIBUTE_REPARSE_POINT);
    // Pipes, consoles and character devices are not disk files, whatever their attributes say.
    if (::GetFileType(handle) != FILE_TYPE_DISK) status.kind = FileStatus::Kind::Other;
    status.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    status.mtimeNs = Nanoseconds(info.ftLastWriteTime);
    return true;
}

bool Busy(DWORD error) {
    // These three errors are what a file held open elsewhere commonly gives; any other error ends
    // MoveOver at once.
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_LOCK_VIOLATION;
}

// A read-only file can be neither replaced nor deleted; the attribute goes
// first and comes back when the call fails after all.
class WritableForNow {
  public:
    explicit WritableForNow(const std::wstring& path) : path_(path) {
        // path_ refers to the caller's string, which has to outlive this object.
        attributes_ = ::GetFileAttributesW(path_.c_str());
        if (attributes_ != INVALID_FILE_ATTRIBUTES && (attributes_ & FILE_ATTRIBUTE_READONLY) &&
            !(attributes_ & FILE_ATTRIBUTE_DIRECTORY)) {
            cleared_ = ::SetFileAttributesW(path_.c_str(), attributes_ & ~FILE_ATTRIBUTE_READONLY);
        }
    }
    void Restore() {
        if (!cleared_) return;
        // The failing call's error is saved and put back, so resetting the attributes does not
        // hide it.
        const DWORD error = ::GetLastError();
        ::SetFileAttributesW(path_.c_str(), attributes_);
        ::SetLastError(error);
    }

  private:
    const std::wstring& path_;
    DWORD attributes_ = INVALID_FILE_ATTRIBUTES;
    bool cleared_ = false;
};

}  // namespace

FileHandle::~FileHandle() {
    if (handle_ != kInvalid) ::CloseHandle(H(handle_));
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (handle_ != kInvalid) ::CloseHandle(H(handle_));
        handle_ = std::exchange(other.handle_, kInvalid);
    }
    return *this;
}

FileHandle FileHandle::OpenRead(const std::filesystem::path& path) {
    return FileHandle(Own(::CreateFileW(WidePath(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
}

// CREATE_NEW fails on anything at the name, a link included.
FileHandle FileHandle::CreateNew(const std::filesystem::path& path) {
    return FileHandle(Own(::CreateFileW(WidePath(path).c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr)));
}

FileHandle FileHandle::CreateOrTruncate(const std::filesystem::path& path) {
    return FileHandle(Own(::CreateFileW(WidePath(path).c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr)));
}

// A link is opened as itself: writing to it fails.
FileHandle FileHandle::OpenWrite(const std::filesystem::path& path) {
    return FileHandle(Own(::CreateFileW(
        WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
}

int64_t FileHandle::Read(void* data, size_t n) {
    DWORD got = 0;
    // Without the clamp, the cast to DWORD would wrap: a 4 GiB request would become 0. A larger
    // request reads at most 1 GiB, and the caller reads again.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
    if (::ReadFile(H(handle_), data, want, &got, nullptr)) return got;
    // The writer of a pipe went away: that is its end.
    return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

bool FileHandle::WriteAll(const void* data, size_t n) {
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        DWORD wrote = 0;
        // The same clamp applies here, and the loop writes the rest in further chunks.
        const DWORD want = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
        if (!::WriteFile(H(handle_), p, want, &wrote, nullptr)) return false;
        // A successful write of nothing would loop forever, so it is reported as a full disk
        // instead.
        if (wrote == 0) {
            ::SetLastError(ERROR_DISK_FULL);
            return false;
        }
        p += wrote;
        n -= wrote;
    }
    return true;
}

bool FileHandle::Status(FileStatus& status) const {
    return StatusOfHandle(H(handle_), status);
}

bool FileHandle::IsRegular() const {
    FileStatus status;
    if (!Status(status)) return false;
    if (status.kind == FileStatus::Kind::Regular) return true;
    ::SetLastError(status.kind == FileStatus::Kind::Folder ? ERROR_DIRECTORY
                                                           : ERROR_INVALID_PARAMETER);
    return false;
}

bool FileHandle::Truncate(uint64_t size) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    // SetEndOfFile cuts or extends the file at the file pointer, so the pointer moves there first
    // and stays there afterwards.
    return ::SetFilePointerEx(H(handle_), at, nullptr, FILE_BEGIN) && ::SetEndOfFile(H(handle_));
}

bool FileHandle::Seek(uint64_t offset) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    return ::SetFilePointerEx(H(handle_), at, nullptr, FILE_BEGIN);
}

bool FileHandle::Sync() {
    return ::FlushFileBuffers(H(handle_));
}

bool FileHandle::FlushForReplace() {
    return ::FlushFileBuffers(H(handle_));
}

// A new file takes the folder's inherited access rules, as the one it replaces had.
bool FileHandle::TakePermissionsOf(const std::filesystem::path&) {
    return true;
}

bool FileHandle::Close() {
    // CloseHandle(-1) would close the current process's pseudo-handle and succeed.
    if (handle_ == kInvalid) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return ::CloseHandle(H(std::exchange(handle_, kInvalid)));
}

void SetLastSystemError(int code) {
    ::SetLastError(static_cast<DWORD>(code));
}

bool StatusOf(const std::filesystem::path& path, FileStatus& status, bool followLinks) {
    // Resetting first means a failure leaves the status as Missing, with size and time zero.
    status = FileStatus{};
    const std::wstring wide = WidePath(path);
    if (followLinks) {
        // Attributes only: works on files that others hold open without sharing.
        const HANDLE handle = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return false;
        const bool ok = StatusOfHandle(handle, status);
        ::CloseHandle(handle);
        return ok;
    }
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // Without followLinks, the attributes come from the name itself, so a link reports as Link
    // with its own size and time.
    if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return false;
    status.kind = KindOf(data.dwFileAttributes);
    status.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    status.mtimeNs = Nanoseconds(data.ftLastWriteTime);
    return true;
}

bool RemoveFile(const std::filesystem::path& path) {
    const std::wstring wide = WidePath(path);
    WritableForNow writable(wide);
    if (::DeleteFileW(wide.c_str())) return true;
    // The attribute comes back only on failure; a deleted file has nothing to restore.
    writable.Restore();
    return false;
}

bool MoveOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    const std::wstring source = WidePath(from);
    const std::wstring target = WidePath(to);
    // The attribute is cleared once before the loop, so every retry runs against a writable
    // target.
    WritableForNow writable(target);
    for (int attempt = 1;; ++attempt) {
        if (::MoveFileExW(source.c_str(), target.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            // Nothing is restored here, because the read-only file is gone, replaced by from.
            return true;
        }
        const DWORD error = ::GetLastError();
        // For example, a sharing violation on the tenth attempt or an unrelated error on the first
        // attempt fails at once. Otherwise the loop sleeps 100 ms and tries again.
        if (!Busy(error) || attempt == kBusyTries) {
            writable.Restore();
            ::SetLastError(error);
            return false;
        }
        ::Sleep(kBusyPauseMs);
    }
}

}  // namespace korv
