#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cwctype>
#include <thread>

#include "Process.h"
#include "WindowsText.h"

namespace korv {

void ExitProcess(int code) {
    std::fflush(nullptr);
    ::ExitProcess(static_cast<UINT>(code));
}

std::filesystem::path ExecutablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        // A full buffer may hold a cut path: try again with a larger one.
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer);
        }
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
}

UnicodeString ExecutableName() {
    const std::wstring name = ExecutablePath().filename().native();
    return UnicodeString(name.begin(), name.end());
}

unsigned long ProcessId() {
    return ::GetCurrentProcessId();
}

unsigned LogicalProcessors() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
        return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

std::wstring SystemFolder() {
    wchar_t buffer[MAX_PATH];
    const UINT n = ::GetSystemDirectoryW(buffer, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring();
}

bool SameName(std::wstring_view entry, const std::wstring& name) {
    if (entry.size() <= name.size() || entry[name.size()] != L'=') return false;
    return std::equal(name.begin(), name.end(), entry.begin(),
                      [](wchar_t a, wchar_t b) { return std::towupper(a) == std::towupper(b); });
}

// The inherited block with the extra variables in place of any of the same
// name; entries end with a zero, the block with another.
std::wstring EnvironmentBlock(const ScriptEnvironment& extra) {
    std::vector<std::wstring> names;
    std::wstring block;
    for (const auto& [name, value] : extra) {
        names.push_back(WideText(name));
        block += names.back() + L"=" + WideText(value) + L'\0';
    }
    wchar_t* inherited = ::GetEnvironmentStringsW();
    for (const wchar_t* e = inherited; e && *e; e += std::wcslen(e) + 1) {
        const std::wstring_view entry(e);
        const bool replaced = std::any_of(
            names.begin(), names.end(), [&](const std::wstring& n) { return SameName(entry, n); });
        if (!replaced) block.append(entry) += L'\0';
    }
    if (inherited) ::FreeEnvironmentStringsW(inherited);
    return block + L'\0';
}

}  // namespace

bool RunScriptDetached(const std::filesystem::path& script, const ScriptEnvironment& extra) {
    const std::wstring system = SystemFolder();
    if (system.empty()) return false;
    // cmd from the system folder, never one found in the game's folder. The
    // script runs in its own folder by its bare name: cmd would expand any "%"
    // of a folder name written on its command line.
    const std::wstring cmd = system + L"\\cmd.exe";
    std::wstring line = L"cmd.exe /d /c \"" + script.filename().native() + L"\"";
    const std::wstring folder = script.parent_path().native();
    std::wstring environment = EnvironmentBlock(extra);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    const BOOL ok =
        ::CreateProcessW(cmd.c_str(), line.data(), nullptr, nullptr, FALSE,
                         CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP,
                         environment.data(), folder.empty() ? nullptr : folder.c_str(), &si, &pi);
    if (!ok) return false;
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return true;
}

}  // namespace korv
