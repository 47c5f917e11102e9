#include "platform/win32/MessageLoopDispatcher.h"

#include <windows.h>

#include <atomic>
#include <thread>

#include "platform/Dispatcher.h"

namespace korv::win32 {

namespace {

constexpr UINT kWakeMessage = WM_APP + 1;
constexpr wchar_t kClassName[] = L"KorvessaDispatcher";

struct LoopState {
    HWND window = nullptr;
    // A wake is posted and has not run yet: one message serves any number of wakes.
    std::atomic<bool> pending{false};
    // WM_QUIT taken by a wait (UI thread only): the loop ends with its code.
    bool quit = false;
    int quitCode = 0;
};

LoopState& State() {
    static LoopState state;
    return state;
}

LRESULT CALLBACK WakeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kWakeMessage) return ::DefWindowProcW(window, message, wParam, lParam);
    // Cleared before the calls run: a wake that comes meanwhile posts again.
    State().pending = false;
    Dispatcher::Instance().ProcessQueue();
    return 0;
}

void PostWake() {
    LoopState& state = State();
    if (state.pending.exchange(true)) return;
    if (!::PostMessageW(state.window, kWakeMessage, 0, 0)) state.pending = false;
}

// Sleeps until the thread has a message, then handles every waiting one.
void PumpWaiting() {
    ::MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            State().quit = true;
            State().quitCode = static_cast<int>(message.wParam);
            continue;
        }
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

HWND MakeWakeWindow() {
    const HINSTANCE module = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WakeProc;
    windowClass.hInstance = module;
    windowClass.lpszClassName = kClassName;
    // Already there when installed before (tests): the same class serves.
    ::RegisterClassExW(&windowClass);
    return ::CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module,
                             nullptr);
}

}  // namespace

void InstallMessageLoopDispatcher() {
    LoopState& state = State();
    if (state.window == nullptr) state.window = MakeWakeWindow();
    if (state.window == nullptr) return;  // the plain loop stays: no window, no wakes
    state.quit = false;
    Dispatcher& dispatcher = Dispatcher::Instance();
    dispatcher.SetUiThread(std::this_thread::get_id());
    dispatcher.SetWakeHook(PostWake);
    dispatcher.SetWaitHook(PumpWaiting);
    PostWake();
}

void RemoveMessageLoopDispatcher() {
    Dispatcher& dispatcher = Dispatcher::Instance();
    dispatcher.SetWakeHook(nullptr);
    dispatcher.SetWaitHook(nullptr);
    LoopState& state = State();
    if (state.window != nullptr) ::DestroyWindow(state.window);
    state.window = nullptr;
    state.pending = false;
}

int RunMessageLoop() {
    LoopState& state = State();
    MSG message;
    while (!state.quit) {
        const BOOL got = ::GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) return static_cast<int>(message.wParam);
        if (got == -1) return -1;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    state.quit = false;
    return state.quitCode;
}

}  // namespace korv::win32
