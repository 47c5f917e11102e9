/*
 * Implements the process calls on POSIX: /proc/self/exe gives the executable, sched_getaffinity
 * the processor count, and posix_spawn the detached script. RunScriptDetached builds the child's
 * environment itself. The extra variables come first, then the inherited ones, skipping any
 * inherited entry whose name an extra variable overrides.
 */
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "Process.h"

extern char** environ;

namespace korv {

void ExitProcess(int code) {
    std::fflush(nullptr);
    // Flushes stdio first because _exit skips it, along with atexit handlers and static
    // destructors.
    _exit(code);
}

std::filesystem::path ExecutablePath() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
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
    // The affinity mask honours taskset limits. If the call fails, hardware_concurrency may be 0,
    // so both results are clamped to at least 1.
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

bool RunScriptDetached(const std::filesystem::path& script, const ScriptEnvironment& extra) {
    std::vector<std::string> entries;
    for (const auto& [name, value] : extra) entries.push_back(name + "=" + value);
    for (char** e = environ; *e; ++e) {
        const std::string_view entry = *e;
        const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const auto& v) {
            // The '=' must follow the name directly, so an extra "HOME" replaces "HOME=/x" but not
            // "HOMEDIR=/y".
            return entry.size() > v.first.size() && entry.starts_with(v.first) &&
                   entry[v.first.size()] == '=';
        });
        if (!replaced) entries.emplace_back(entry);
    }
    std::vector<char*> envp;
    // envp points into the buffers of entries, so entries must outlive the posix_spawn call.
    for (auto& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Its own session: no terminal, and it outlives the launcher it replaces.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    const std::string path = script.native();
    const char* argv[] = {"/bin/sh", path.c_str(), nullptr};
    pid_t pid = -1;
    const int r =
        posix_spawn(&pid, "/bin/sh", &actions, &attr, const_cast<char**>(argv), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return r == 0;
}

}  // namespace korv
