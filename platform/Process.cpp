#include "Process.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace korv {

void ExitProcess(int code) {
    std::fflush(nullptr);
    _exit(code);
}

void NormalExit(int code) {
    std::exit(code);
}

std::filesystem::path ExecutablePath() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
}

std::filesystem::path ExecutableFolder() {
    const auto path = ExecutablePath();
    return path.empty() ? path : path.parent_path() / "";
}

UnicodeString ExecutableName() {
    return Utf8ToUtf16(ExecutablePath().filename().string());
}

unsigned long ProcessId() {
    return static_cast<unsigned long>(getpid());
}

unsigned LogicalProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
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

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <mutex>

extern char** environ;

namespace korv {

namespace {
std::mutex terminateMutex;
std::function<void()> terminateHandler;
std::atomic<bool> terminateRequested{false};
}  // namespace

void SetTerminateHandler(std::function<void()> handler) {
    std::lock_guard lock(terminateMutex);
    terminateHandler = std::move(handler);
}

void RequestTerminate() {
    terminateRequested = true;
    std::function<void()> handler;
    {
        std::lock_guard lock(terminateMutex);
        handler = terminateHandler;
    }
    if (handler) handler();
}

bool TerminateRequested() {
    return terminateRequested;
}

bool RunScriptDetached(const std::string& scriptPath) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Its own session: no terminal, and it outlives the launcher it replaces.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    const char* argv[] = {"/bin/sh", scriptPath.c_str(), nullptr};
    pid_t pid = -1;
    const int r = posix_spawn(&pid, "/bin/sh", &actions, &attr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return r == 0;
}

}  // namespace korv
