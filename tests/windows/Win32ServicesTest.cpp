// The launcher window's smaller services on Windows: which addresses go to the
// shell, the taskbar list, boxes from a worker, fonts from memory.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "platform/Controls.h"
#include "platform/win32/BoxSink.h"
#include "platform/win32/Com.h"
#include "platform/win32/MemoryFonts.h"
#include "platform/win32/ShellOpen.h"
#include "platform/win32/TaskbarList.h"

namespace korv::test {
namespace {

TEST(ShellOpen, OnlyWebAddressesGoToTheShell) {
    struct Case {
        const char* url;
        bool opened;
    } cases[] = {
        {"http://example.invalid/news", true},
        {"https://example.invalid/", true},
        {"HTTPS://EXAMPLE.INVALID/", true},
        {"hTtP://x", true},
        {"", false},
        {"http:", false},
        {"http:/x", false},
        {"file:///C:/Windows/System32/calc.exe", false},
        {"C:\\Windows\\System32\\calc.exe", false},
        {"calc.exe", false},
        {"\\\\server\\share\\setup.exe", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@example.invalid", false},
        {" http://x", false},
        {"ms-settings:", false},
    };
    for (const Case& c : cases) EXPECT_EQ(win32::IsWebAddress(c.url), c.opened) << c.url;
}

TEST(TaskbarList, MadeOrNoneAndUsableForTheMainWindow) {
    win32::ComApartment com;
    const HWND window = ::CreateWindowExW(0, L"STATIC", L"Korvessa taskbar", WS_OVERLAPPEDWINDOW, 0,
                                          0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // Wine may or may not have the shell's object; either answer is one the
    // window handles, and calls on a window without a button go nowhere.
    if (auto taskbar = win32::CreateTaskbarList(window)) {
        taskbar->SetProgressState(TBPF_NORMAL);
        taskbar->SetProgressValue(50, 100);
        taskbar->SetProgressState(TBPF_NOPROGRESS);
    }
    ::DestroyWindow(window);
}

struct FoundBox {
    DWORD thread = 0;
    HWND box = nullptr;
};

BOOL CALLBACK FindBox(HWND window, LPARAM data) {
    auto* found = reinterpret_cast<FoundBox*>(data);
    wchar_t title[64] = {};
    ::GetWindowTextW(window, title, 64);
    if (std::wstring(title) != L"Korvessa box test") return TRUE;
    found->thread = ::GetWindowThreadProcessId(window, nullptr);
    found->box = window;
    return FALSE;
}

// A worker's box belongs to the worker: the UI thread is not held, and the
// box is owner-less with the caller's caption.
TEST(Win32MessageSink, AWorkersBoxIsShownByTheWorker) {
    win32::Win32MessageSink sink;
    std::atomic<DWORD> worker{0};
    std::atomic<int> answer{0};
    std::thread thread([&] {
        worker = ::GetCurrentThreadId();
        answer = sink.Show(u"A file could not be written", u"Korvessa box test", MB_ICONERROR);
    });
    FoundBox found;
    for (int tries = 0; tries < 2000 && found.box == nullptr; ++tries) {
        ::EnumWindows(FindBox, reinterpret_cast<LPARAM>(&found));
        if (found.box == nullptr) ::Sleep(10);
    }
    if (found.box == nullptr) {
        // No box: MessageBoxW has returned, or the case waits for its limit.
        thread.join();
        FAIL() << "no box appeared";
    }
    EXPECT_EQ(found.thread, worker.load());
    EXPECT_EQ(::GetWindow(found.box, GW_OWNER), nullptr);
    ::PostMessageW(found.box, WM_COMMAND, IDOK, 0);
    thread.join();
    EXPECT_EQ(answer, IDOK);
}

std::string ReadWhole(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The face GDI gives a font asked for by name.
std::wstring FaceFor(const wchar_t* name, int height) {
    const HFONT font = ::CreateFontW(-height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE,
                                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                     DEFAULT_QUALITY, DEFAULT_PITCH, name);
    const HDC dc = ::CreateCompatibleDC(nullptr);
    const HGDIOBJ old = ::SelectObject(dc, font);
    wchar_t face[LF_FACESIZE] = {};
    ::GetTextFaceW(dc, LF_FACESIZE, face);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    ::DeleteObject(font);
    return face;
}

// The text font under a family of its own, so that no font of the system
// answers for it: every "DejaVu Sans" in its names becomes "KorvTestFnt".
std::string RenamedFont() {
    std::string font = ReadWhole(KORV_TEXT_FONT);
    const std::string from = "DejaVu Sans";
    const std::string to = "KorvTestFnt";
    std::string wideFrom, wideTo;
    for (size_t i = 0; i < from.size(); ++i) {
        wideFrom += std::string(1, '\0') + from[i];
        wideTo += std::string(1, '\0') + to[i];
    }
    for (const auto& [a, b] : {std::pair{from, to}, std::pair{wideFrom, wideTo}}) {
        for (size_t at = font.find(a); at != std::string::npos; at = font.find(a, at + 1)) {
            font.replace(at, a.size(), b);
        }
    }
    return font;
}

TEST(MemoryFonts, TheFamilyIsTheFaceGdiMatches) {
    const std::string font = RenamedFont();
    ASSERT_GT(font.size(), 1000u);
    // Another size before: Wine keeps the font it matched for a request.
    EXPECT_NE(FaceFor(L"KorvTestFnt", 17), L"KorvTestFnt");
    EXPECT_EQ(win32::AddFontFromMemory(font.data(), font.size()), u"KorvTestFnt");
    EXPECT_EQ(FaceFor(L"KorvTestFnt", 16), L"KorvTestFnt");
}

TEST(MemoryFonts, BytesThatAreNoFontAreRefused) {
    const std::string junk(4096, 'x');
    EXPECT_EQ(win32::AddFontFromMemory(junk.data(), junk.size()), std::nullopt);
    EXPECT_EQ(win32::AddFontFromMemory(nullptr, 0), std::nullopt);
}

}  // namespace
}  // namespace korv::test
