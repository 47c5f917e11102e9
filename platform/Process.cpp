#include "Process.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace korv {

void ExitProcess(int code) {
    std::fflush(nullptr);
    _exit(code);
}

void NormalExit(int code) {
    std::exit(code);
}

UnicodeString ExecutablePath() {
    std::error_code ec;
    const auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? UnicodeString() : Utf8ToUtf16(p.string());
}

UnicodeString ExecutableFolder() {
    return FolderPart(ExecutablePath());
}

UnicodeString ExecutableName() {
    const UnicodeString path = ExecutablePath();
    return path.substr(FolderPart(path).size());
}

unsigned long ProcessId() {
    return static_cast<unsigned long>(getpid());
}

int64_t QueryPerformanceCounter() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t QueryPerformanceFrequency() {
    return 1'000'000'000;
}

}  // namespace korv
