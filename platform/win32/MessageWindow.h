#pragma once
// Hidden message-only windows: they receive messages posted to them (from
// other threads or processes) and are never shown.

#include <windows.h>

namespace korv::win32 {

// A message-only window of the class className (registered on first use with
// procedure) named title, owned by the calling thread; null when none can be made.
HWND MakeMessageWindow(const wchar_t* className, WNDPROC procedure, const wchar_t* title);

}  // namespace korv::win32
