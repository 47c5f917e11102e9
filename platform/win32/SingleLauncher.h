#pragma once
// One launcher per client folder. The first start holds a named mutex named
// after the folder's final path ("Local\korvessa-launcher-" and its digest:
// every spelling of the folder meets there) and a hidden message-only window
// of the same name; a later start for the same folder finds that window, asks
// it to bring the first launcher's main window to the front, and exits.

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

namespace korv::win32 {

class SingleLauncher {
  public:
    // On the UI thread (its message loop serves the requests). None when
    // another launcher holds the folder. A folder that cannot be opened gives
    // a claim without a lock: better a second window than none.
    static std::optional<SingleLauncher> Claim(const std::filesystem::path& folder);

    SingleLauncher(SingleLauncher&& other) noexcept;
    SingleLauncher& operator=(SingleLauncher&& other) noexcept;
    ~SingleLauncher();

    // The window that a later start brings to the front (restored when minimised).
    void SetMainWindow(HWND window);

  private:
    SingleLauncher() = default;
    void Release();

    HANDLE mutex_ = nullptr;
    HWND listener_ = nullptr;
};

// A later start's side: asks the launcher that holds the folder to show its
// main window. False when none answers (it holds the folder but has not made
// its window within a few seconds, or it has just ended).
bool SignalFirst(const std::filesystem::path& folder);

// The mutex and listener name for a folder; empty when it cannot be opened.
std::wstring LauncherName(const std::filesystem::path& folder);

}  // namespace korv::win32
