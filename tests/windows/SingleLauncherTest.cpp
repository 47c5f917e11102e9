// One launcher per client folder: the claim by every spelling of a folder, and
// a later start's request to the first launcher's main window.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/FileHandle.h"
#include "platform/win32/SingleLauncher.h"
#include "tests/support/TempDir.h"

namespace korv::test {
namespace {

namespace fs = std::filesystem;

std::wstring Upper(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), ::towupper);
    return text;
}

TEST(SingleLauncher, OneClaimPerFolderWhateverItsSpelling) {
    TempDir root;
    const fs::path folder = PathFromUtf8(root.Join("Client"));
    const fs::path other = PathFromUtf8(root.Join("Other"));
    fs::create_directories(folder / "bin");
    fs::create_directories(other);
    auto first = win32::SingleLauncher::Claim(folder);
    ASSERT_TRUE(first);
    const fs::path spellings[] = {
        fs::path(Upper(folder.native())),
        folder / "bin" / "..",
        fs::path(folder.native() + L"\\"),
        fs::path(folder).make_preferred(),
    };
    for (const fs::path& spelling : spellings) {
        EXPECT_EQ(win32::LauncherName(spelling), win32::LauncherName(folder)) << spelling;
        EXPECT_FALSE(win32::SingleLauncher::Claim(spelling)) << spelling;
    }
    EXPECT_NE(win32::LauncherName(other), win32::LauncherName(folder));
    EXPECT_TRUE(win32::SingleLauncher::Claim(other));
    const std::wstring name = win32::LauncherName(folder);
    EXPECT_TRUE(name.starts_with(L"Local\\korvessa-launcher-")) << name;
    EXPECT_EQ(name.find(L'\\', 6), std::wstring::npos) << name;
    // Once the first one ends, the folder is free again.
    first.reset();
    EXPECT_TRUE(win32::SingleLauncher::Claim(folder));
}

TEST(SingleLauncher, ALaterStartBringsTheFirstWindowBack) {
    TempDir root;
    const fs::path folder = PathFromUtf8(root.Join("Client"));
    fs::create_directories(folder);
    // Nobody holds the folder yet: nobody to ask.
    EXPECT_FALSE(win32::SignalFirst(folder));
    auto first = win32::SingleLauncher::Claim(folder);
    ASSERT_TRUE(first);
    const HWND window = ::CreateWindowExW(0, L"STATIC", L"Korvessa test", WS_OVERLAPPEDWINDOW, 0, 0,
                                          100, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    first->SetMainWindow(window);
    ASSERT_FALSE(::IsWindowVisible(window));
    EXPECT_TRUE(win32::SignalFirst(fs::path(Upper(folder.native()))));
    // The request is a message to this thread's listener.
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    EXPECT_TRUE(::IsWindowVisible(window));
    // Minimised, it comes back restored.
    ::ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(::IsIconic(window));
    EXPECT_TRUE(win32::SignalFirst(folder));
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
    EXPECT_FALSE(::IsIconic(window));
    ::DestroyWindow(window);
}

}  // namespace
}  // namespace korv::test
