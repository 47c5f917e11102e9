#include <windows.h>

#include "CommandLine.h"
#include "GameStart.h"
#include "SystemError.h"
#include "WindowsText.h"

namespace korv {

bool IsLoadedModule(const std::string& path) {
    const std::wstring wide = WideText(path);
    wchar_t full[MAX_PATH * 4];
    const DWORD n = ::GetFullPathNameW(wide.c_str(), MAX_PATH * 4, full, nullptr);
    if (n == 0 || n >= MAX_PATH * 4) return false;
    // The loader's own list: the executable and every DLL mapped into the process.
    HMODULE module = nullptr;
    return ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, full, &module) != 0;
}

bool StartGame(const std::string& path, std::string& reason) {
    const std::wstring wide = WideText(path);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        reason = SystemError::Last().text;
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        reason = "it is not a file";
        return false;
    }
    // The program by its path, no shell; its argv[0] quoted so that the
    // runtime reads the whole path back. It inherits the working folder, which
    // the launcher made the client folder at its start.
    std::wstring line = WideText(BuildCommandLine({path}));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(wide.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &si, &pi)) {
        reason = SystemError::Last().text;
        return false;
    }
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return true;
}

}  // namespace korv
