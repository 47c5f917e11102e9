#include "platform/win32/SingleLauncher.h"

#include <windows.h>

#include <utility>

#include "platform/WindowsPath.h"

namespace korv::win32 {

namespace {

constexpr wchar_t kListenerClass[] = L"KorvessaLauncherListener";
constexpr UINT kShowMessage = WM_APP + 1;
// A holder that has its mutex but no listener yet is starting up; a later
// start gives it this long.
constexpr DWORD kStartupWaitMs = 3000;
constexpr DWORD kRetryMs = 50;

LRESULT CALLBACK ListenerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kShowMessage) return ::DefWindowProcW(window, message, wParam, lParam);
    const auto main = reinterpret_cast<HWND>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (main != nullptr && ::IsWindow(main)) {
        ::ShowWindow(main, ::IsIconic(main) ? SW_RESTORE : SW_SHOW);
        // The later start gave this process its right to the foreground.
        ::SetForegroundWindow(main);
    }
    return 0;
}

HWND MakeListener(const std::wstring& name) {
    const HINSTANCE module = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = ListenerProc;
    windowClass.hInstance = module;
    windowClass.lpszClassName = kListenerClass;
    ::RegisterClassExW(&windowClass);
    const HWND window = ::CreateWindowExW(0, kListenerClass, name.c_str(), 0, 0, 0, 0, 0,
                                          HWND_MESSAGE, nullptr, module, nullptr);
    // A later start of an elevated launcher may run without elevation.
    if (window != nullptr)
        ::ChangeWindowMessageFilterEx(window, kShowMessage, MSGFLT_ALLOW, nullptr);
    return window;
}

}  // namespace

std::wstring LauncherName(const std::filesystem::path& folder) {
    return FolderMutexName(folder, L"Local\\korvessa-launcher-");
}

std::optional<SingleLauncher> SingleLauncher::Claim(const std::filesystem::path& folder) {
    SingleLauncher claim;
    const std::wstring name = LauncherName(folder);
    if (name.empty()) return claim;
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
    // Denied: made by a holder with other rights; it holds the folder all the same.
    if (mutex == nullptr) {
        if (::GetLastError() == ERROR_ACCESS_DENIED) return std::nullopt;
        return claim;
    }
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        return std::nullopt;
    }
    claim.mutex_ = mutex;
    claim.listener_ = MakeListener(name);
    return claim;
}

SingleLauncher::SingleLauncher(SingleLauncher&& other) noexcept
    : mutex_(std::exchange(other.mutex_, nullptr)),
      listener_(std::exchange(other.listener_, nullptr)) {}

SingleLauncher& SingleLauncher::operator=(SingleLauncher&& other) noexcept {
    if (this != &other) {
        Release();
        mutex_ = std::exchange(other.mutex_, nullptr);
        listener_ = std::exchange(other.listener_, nullptr);
    }
    return *this;
}

SingleLauncher::~SingleLauncher() {
    Release();
}

void SingleLauncher::Release() {
    if (listener_ != nullptr) ::DestroyWindow(listener_);
    if (mutex_ != nullptr) ::CloseHandle(mutex_);
    listener_ = nullptr;
    mutex_ = nullptr;
}

void SingleLauncher::SetMainWindow(HWND window) {
    if (listener_ != nullptr) {
        ::SetWindowLongPtrW(listener_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    }
}

bool SignalFirst(const std::filesystem::path& folder) {
    const std::wstring name = LauncherName(folder);
    if (name.empty()) return false;
    // Nobody holds the folder: nothing to wait for.
    const HANDLE held = ::OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (held == nullptr && ::GetLastError() == ERROR_FILE_NOT_FOUND) return false;
    if (held != nullptr) ::CloseHandle(held);
    const DWORD start = ::GetTickCount();
    for (;;) {
        const HWND listener = ::FindWindowExW(HWND_MESSAGE, nullptr, kListenerClass, name.c_str());
        if (listener != nullptr) {
            DWORD process = 0;
            ::GetWindowThreadProcessId(listener, &process);
            // This start was the user's last input: hand the right to take the
            // foreground on to the launcher that shows itself.
            ::AllowSetForegroundWindow(process);
            return ::PostMessageW(listener, kShowMessage, 0, 0) != 0;
        }
        if (::GetTickCount() - start >= kStartupWaitMs) return false;
        ::Sleep(kRetryMs);
    }
}

}  // namespace korv::win32
