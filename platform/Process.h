#pragma once
// The running process: its executable, its id, and the two ways it ends.

#include <cstdint>

#include "Text.h"

namespace korv {

// Ends the process at once, without running anything else.
[[noreturn]] void ExitProcess(int code);
// The runtime's normal exit: static destructors and stdio buffers run.
[[noreturn]] void NormalExit(int code);

UnicodeString ExecutablePath();
// The executable's folder, ending with "/".
UnicodeString ExecutableFolder();
// The name part of the executable's path.
UnicodeString ExecutableName();
unsigned long ProcessId();

// High-resolution counter: ticks and ticks per second.
int64_t QueryPerformanceCounter();
int64_t QueryPerformanceFrequency();

}  // namespace korv
