#include <windows.h>

#include <string>

#include "platform/Exception.h"
#include "platform/MappedFile.h"
#include "platform/Process.h"
#include "platform/SystemError.h"

namespace korv {

namespace {

// Closes a kernel handle when it goes out of scope; the view outlives both the
// file handle and the mapping handle.
struct HandleCloser {
    HANDLE handle;
    ~HandleCloser() {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};

[[noreturn]] void ThrowMappingError(const char* what, const std::filesystem::path& path,
                                    const SystemError& error) {
    const std::u8string name = path.u8string();
    throw EFileError(std::string(what) + " \"" + std::string(name.begin(), name.end()) + "\". " +
                     error.text);
}

// An absolute path past MAX_PATH reaches CreateFileW only with the \\?\ prefix.
std::wstring WidePath(const std::filesystem::path& path) {
    std::wstring wide = path.wstring();
    if (wide.size() < MAX_PATH || !path.is_absolute() || wide.starts_with(L"\\\\")) return wide;
    for (wchar_t& c : wide) {
        if (c == L'/') c = L'\\';
    }
    return L"\\\\?\\" + wide;
}

}  // namespace

MappedFile::MappedFile(const std::filesystem::path& path) {
    // A folder cannot be opened without FILE_FLAG_BACKUP_SEMANTICS: it fails here.
    const HandleCloser file{::CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.handle == INVALID_HANDLE_VALUE) {
        ThrowMappingError("Cannot open file", path, SystemError::Last());
    }
    if (::GetFileType(file.handle) != FILE_TYPE_DISK) {
        ThrowMappingError("Cannot read file", path, SystemError::FromCode(ERROR_INVALID_FUNCTION));
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.handle, &size)) {
        ThrowMappingError("Cannot read file", path, SystemError::Last());
    }
    mode_ = 0644;
    // An empty file has nothing to map (CreateFileMappingW refuses it).
    if (size.QuadPart == 0) return;
    const HandleCloser mapping{
        ::CreateFileMappingW(file.handle, nullptr, PAGE_READONLY, 0, 0, nullptr)};
    if (mapping.handle == nullptr) ThrowMappingError("Cannot map file", path, SystemError::Last());
    const void* view = ::MapViewOfFile(mapping.handle, FILE_MAP_READ, 0, 0, 0);
    if (view == nullptr) ThrowMappingError("Cannot map file", path, SystemError::Last());
    data_ = static_cast<const char*>(view);
    size_ = static_cast<uint64_t>(size.QuadPart);
}

void MappedFile::Unmap() noexcept {
    if (data_) ::UnmapViewOfFile(data_);
    data_ = nullptr;
    size_ = 0;
}

std::filesystem::path RunningImagePath() {
    return ExecutablePath();
}

}  // namespace korv
