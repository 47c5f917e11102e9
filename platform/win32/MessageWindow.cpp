#include "platform/win32/MessageWindow.h"

namespace korv::win32 {

HWND MakeMessageWindow(const wchar_t* className, WNDPROC procedure, const wchar_t* title) {
    const HINSTANCE module = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = module;
    windowClass.lpszClassName = className;
    // A class that is there already (made before in this process) serves.
    ::RegisterClassExW(&windowClass);
    return ::CreateWindowExW(0, className, title, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module,
                             nullptr);
}

}  // namespace korv::win32
