#pragma once
// Dots per inch of the monitor a window is on: the launcher declares itself
// aware of each monitor's scale (its manifest) and draws at it.

#include "winui/Win32.h"
// windows.h first: the headers below need it.

namespace korv {

inline constexpr unsigned kFormDpi = 96;

// GetDpiForWindow where the system has it (Windows 10 1607 on), else the
// screen's LOGPIXELSX.
unsigned WindowDpi(HWND window);

}  // namespace korv
