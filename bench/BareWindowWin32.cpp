// The first-frame row's yardstick on Windows: a frameless 800 x 600 window
// that reports the time from its start to the end of its first paint and ends
// there, as the launcher does with KORV_EXIT_AFTER_FIRST_PAINT=1.
#include <windows.h>

#include <chrono>
#include <cstdio>

namespace {

std::chrono::steady_clock::time_point start;

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_PAINT) return DefWindowProcW(window, message, wParam, lParam);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    FillRect(dc, &paint.rcPaint, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    EndPaint(window, &paint);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "first paint: %lld ms\n",
                 static_cast<long long>(
                     std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
    std::fflush(stderr);
    ExitProcess(0);
}

}  // namespace

int wmain(int, wchar_t**) {
    start = std::chrono::steady_clock::now();
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"KorvessaBareWindow";
    if (!RegisterClassW(&windowClass)) return 1;
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"Bare window", WS_POPUP, 100, 100,
                                  800, 600, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (!window) return 1;
    ShowWindow(window, SW_SHOW);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 1;
}
