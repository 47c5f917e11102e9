/*
 * Windows form of AtomicReplace. It writes the bytes into a new hidden file beside the target,
 * trying fresh names while a name is taken. It flushes and closes that file, then moves it over
 * the target. Any failure after creation deletes the temporary and throws the system's error.
 */
#include <windows.h>

#include <atomic>
#include <string>

#include "platform/File.h"
#include "platform/FileHandle.h"
#include "platform/SystemError.h"

namespace korv {

namespace {

// Only a name that already exists leads to another try; any other failure stops the loop.
constexpr int kNameTries = 100;

// ".name.tmp-<hex>" beside the target, so that the move stays on one volume.
std::filesystem::path TemporaryName(const std::filesystem::path& path, unsigned long long tag) {
    std::wstring name = L"." + path.filename().native().substr(0, 200) + L".tmp-";
    static constexpr wchar_t kHex[] = L"0123456789abcdef";
    // Twelve hex digits, lowest nibble first, spell out the low 48 bits of tag.
    for (int i = 0; i < 12; ++i, tag >>= 4) name.push_back(kHex[tag & 15]);
    return path.parent_path() / name;
}

}  // namespace

// Modes do not exist here; the new file takes its folder's access rules.
void AtomicReplace(const std::filesystem::path& path, std::string_view bytes, mode_t) {
    static std::atomic<unsigned long long> counter{0};
    const std::string shown = PathToUtf8(path);
    std::filesystem::path temporary;
    FileHandle file;
    for (int i = 0; i < kNameTries && !file; ++i) {
        // The atomic counter makes two calls in the same tick and process differ, even from
        // different threads.
        const unsigned long long tag =
            (::GetTickCount64() << 20) ^
            (static_cast<unsigned long long>(::GetCurrentProcessId()) << 8) ^ counter.fetch_add(1);
        temporary = TemporaryName(path, tag);
        file = FileHandle::CreateNew(temporary);
        if (!file && ::GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (!file) ThrowFileError("Cannot create file", shown, SystemError::Last().code);
    const auto fail = [&](const char* what) {
        // The error is read first because closing and removing can change the system's last error.
        const int error = SystemError::Last().code;
        file = FileHandle();
        RemoveFile(temporary);
        ThrowFileError(what, shown, error);
    };
    if (!file.WriteAll(bytes.data(), bytes.size())) fail("Cannot write file");
    if (!file.FlushForReplace()) fail("Cannot write file");
    if (!file.Close()) fail("Cannot write file");
    if (!MoveOver(temporary, path)) fail("Cannot replace file");
}

}  // namespace korv
