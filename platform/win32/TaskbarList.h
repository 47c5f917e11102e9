#pragma once
// The taskbar button's progress through the shell's taskbar list
// (ITaskbarList3), for the application's main window.

#include <windows.h>

#include <memory>

#include "platform/Controls.h"

namespace korv::win32 {

// On the UI thread, with COM initialised there (platform/win32/Com.h); the object is
// used on that thread only. Null when the shell has no taskbar list (before
// Windows 7, or no shell at all).
std::unique_ptr<ITaskbar> CreateTaskbarList(HWND mainWindow);

}  // namespace korv::win32
