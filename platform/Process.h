#pragma once
// The running process: its executable, its id, and the two ways it ends.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Text.h"

namespace korv {

// Ends the process at once, without running anything else.
[[noreturn]] void ExitProcess(int code);
// The runtime's normal exit: static destructors and stdio buffers run.
[[noreturn]] void NormalExit(int code);

// The executable's path and folder as the system gives them: a folder name may
// hold "\" or bytes that are not UTF-8, and must reach every call unchanged.
std::filesystem::path ExecutablePath();
// The executable's folder, ending with "/".
std::filesystem::path ExecutableFolder();
// The name part of the executable's path, as text (to compare with the
// manifest's names).
UnicodeString ExecutableName();
unsigned long ProcessId();
// The logical processors this process may run on (taskset counts); at least 1.
unsigned LogicalProcessors();

// High-resolution counter: ticks and ticks per second.
int64_t QueryPerformanceCounter();
int64_t QueryPerformanceFrequency();

}  // namespace korv

namespace korv {

// Asks the application to end normally (the self-update does, after starting its
// script). The GUI installs a handler that quits its event loop; headless
// programs look at TerminateRequested().
void SetTerminateHandler(std::function<void()> handler);
void RequestTerminate();
bool TerminateRequested();

// Variables (name, value; UTF-8) a script gets besides the inherited ones.
using ScriptEnvironment = std::vector<std::pair<std::string, std::string>>;

// Starts the system's command script (POSIX: "/bin/sh script"; Windows: cmd
// with no window, in the script's folder) detached, with no terminal and its
// output discarded. Returns false when it could not be started.
bool RunScriptDetached(const std::filesystem::path& script, const ScriptEnvironment& extra);

}  // namespace korv
