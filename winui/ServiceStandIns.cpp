/*
 * Runs the process's Windows services: opening web addresses through the shell, adding fonts from
 * memory, decoding PNG images with WIC, showing message boxes, and the message loop that the
 * Dispatcher's queue runs on. InstallMessageLoopDispatcher must run on the UI thread before any
 * work is queued, because it records that thread and creates its wake window there; RunMessageLoop
 * then pumps that thread's messages until WM_QUIT.
 */
#include "winui/ServiceStandIns.h"

#include <objbase.h>
#include <shellapi.h>
#include <wincodec.h>

#include "platform/Dispatcher.h"
#include "platform/WindowsText.h"
#include "skincore/PngDecoder.h"

namespace korv {

std::unique_ptr<ITaskbar> CreateTaskbarList(HWND) {
    return nullptr;
}

void OpenAddressInShell(const std::string& utf8Url) {
    if (utf8Url.rfind("https://", 0) != 0 && utf8Url.rfind("http://", 0) != 0) return;
    ShellExecuteW(nullptr, L"open", WideText(utf8Url).c_str(), nullptr, nullptr, SW_SHOW);
}

std::optional<std::u16string> AddFontFromMemory(const void* data, size_t size) {
    DWORD count = 0;
    if (!AddFontMemResourceEx(const_cast<void*>(data), static_cast<DWORD>(size), nullptr, &count)) {
        return std::nullopt;
    }
    return std::u16string();
}

namespace {

// A private message number in the WM_APP range, so it cannot collide with system messages sent to
// the wake window.
constexpr UINT kWake = WM_APP + 1;
HWND wakeWindow = nullptr;

// A posted kWake drains the Dispatcher's queue inside the message loop of the thread that owns the
// wake window, which is the UI thread.
LRESULT CALLBACK WakeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kWake) {
        Dispatcher::Instance().ProcessQueue();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

void InstallMessageLoopDispatcher() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = WakeProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KorvessaDispatcher";
    RegisterClassW(&wc);
    // HWND_MESSAGE makes a message-only window: never shown, it only receives the posted wake
    // messages.
    wakeWindow = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               wc.hInstance, nullptr);
    Dispatcher& d = Dispatcher::Instance();
    d.SetUiThread(std::this_thread::get_id());
    // Called from any thread: posting to a window created on the UI thread makes that thread's
    // loop run the queue.
    d.SetWakeHook([] { PostMessageW(wakeWindow, kWake, 0, 0); });
    d.SetWaitHook([] {
        // Sleeps until input or a posted message arrives, then pumps everything pending.
        MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The WM_QUIT taken out here is posted again so the outer loop in RunMessageLoop
                // still sees it and ends.
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    });
}

int RunMessageLoop() {
    MSG msg;
    // GetMessageW returns 0 on WM_QUIT and -1 on error, so both end the loop; the WM_QUIT's wParam
    // is the exit code.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

namespace {

std::optional<Picture> DecodeWithWic(const void* data, size_t size) {
    IWICImagingFactory* factory = nullptr;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(&factory)))) {
        return std::nullopt;
    }
    std::optional<Picture> result;
    IWICStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    UINT width = 0, height = 0;
    // The && chain stops at the first failing step and leaves the later pointers null, so the
    // release loop below skips them.
    if (SUCCEEDED(factory->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(data)),
                                               static_cast<DWORD>(size))) &&
        SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand,
                                                   &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) &&
        SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
        SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA,
                                        WICBitmapDitherTypeNone, nullptr, 0,
                                        WICBitmapPaletteTypeCustom)) &&
        SUCCEEDED(converter->GetSize(&width, &height))) {
        Picture picture(static_cast<int>(width), static_cast<int>(height));
        if (SUCCEEDED(converter->CopyPixels(nullptr, width * 4,
                                            static_cast<UINT>(picture.pixels.size() * 4),
                                            reinterpret_cast<BYTE*>(picture.pixels.data())))) {
            result = std::move(picture);
        }
    }
    // Released in reverse order of creation; any failure along the way gives nullopt.
    for (IUnknown* p :
         std::initializer_list<IUnknown*>{converter, frame, decoder, stream, factory}) {
        if (p) p->Release();
    }
    return result;
}

}  // namespace

void InstallWicPngDecoder() {
    // COM must be initialized on this thread before DecodeWithWic's CoCreateInstance can succeed.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    SetPngDecoder(&DecodeWithWic);
}

int Win32MessageSink::Show(const UnicodeString& text, const UnicodeString& caption,
                           unsigned flags) {
    // Each 16-bit code unit is copied into the wide string as it stands, since wchar_t on Windows
    // is UTF-16.
    const std::wstring t(text.begin(), text.end()), c(caption.begin(), caption.end());
    // Returns the MessageBox's result, the id of the button pressed.
    return MessageBoxW(nullptr, t.c_str(), c.c_str(), flags);
}

void Win32MessageSink::ShowException(const UnicodeString& message) {
    const std::wstring t(message.begin(), message.end());
    MessageBoxW(nullptr, t.c_str(), L"Korvessa", MB_OK | MB_ICONERROR);
}

}  // namespace korv
