/*
 * Runs a copy of the launcher placed in a test folder as a child, with a chosen environment and
 * working folder, and offers polling helpers for files created or deleted after that run. RunProbe
 * blocks until the child ends, so WaitForFile and WaitForRemoval only cover what happens
 * afterwards. InstallProbe puts the copy in place first. EndedProcess supplies a reaped pid for
 * cases that need one with no process behind it.
 */
#include "tests/support/SelfUpdateProbe.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/Subprocess.h"

extern char** environ;

namespace korv::test {

namespace {

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides) {
    // Overrides come first, then each inherited entry whose name none of them sets. The key keeps
    // its "=", so "PATH=/x" replaces PATH but not PATHEXT.
    std::vector<std::string> out = overrides;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const auto& o : overrides) replaced = replaced || o.starts_with(key);
        if (!replaced) out.push_back(entry);
    }
    return out;
}

}  // namespace

int RunProbe(const TempDir& dir, const std::string& name, const std::string& address,
             const std::string& workingFolder, const std::vector<std::string>& env) {
    const std::string exe = dir.Join(name);
    const std::string cwd = workingFolder.empty() ? dir.Path() : workingFolder;
    const std::vector<std::string> entries = EnvironmentWith(env);
    std::vector<char*> envp;
    // The pointers borrow from entries, which outlives the spawn call.
    for (const auto& e : entries) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The change of folder happens in the child only, so the test process keeps its own working
    // folder.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // Standard output goes to probe.log, truncated on each run, and standard error is then made a
    // copy of it, so one file holds both streams of the latest run.
    posix_spawn_file_actions_addopen(&actions, 1, dir.Join("probe.log").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const char* argv[] = {exe.c_str(), address.c_str(), nullptr};
    pid_t pid = -1;
    // posix_spawn does not search PATH, so exe must be the full path built above. A nonzero result
    // is an error number, and no child exists then.
    const int r =
        posix_spawn(&pid, exe.c_str(), &actions, nullptr, const_cast<char**>(argv), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal also gives -1, the same as a failed start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitUntil(const TempDir& dir, const std::string& name, bool present) {
    // A minute: starting a copy of the launcher, its run and the update script
    // take seconds on a busy machine under the sanitizers.
    for (int i = 0; i < 1200; ++i) {
        // 1200 checks 50 ms apart give about sixty seconds. The loop returns as soon as the state
        // matches, including on the first check.
        if (dir.Exists(name) == present) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool WaitForFile(const TempDir& dir, const std::string& name) {
    return WaitUntil(dir, name, true);
}

bool WaitForRemoval(const TempDir& dir, const std::string& name) {
    return WaitUntil(dir, name, false);
}

std::string ContentOf(const TempDir& dir, const std::string& name) {
    return dir.Exists(name) ? dir.ReadFile(name) : "<missing>";
}

bool IsExecutable(const std::string& path) {
    struct stat st {};
    // Only the owner's execute bit counts. stat follows symbolic links, and a missing path reads
    // as not executable.
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR);
}

std::string InstallProbe(const TempDir& dir, const std::string& name) {
    // With default options, copy_file throws std::filesystem::filesystem_error when dir/name
    // already exists.
    std::filesystem::copy_file(KORV_SELFUPDATE_PROBE, dir.Join(name));
    return dir.ReadFile(name);
}

pid_t EndedProcess() {
    const pid_t pid = SpawnProcess({"true"}, {});
    int status = 0;
    // If true has not ended within 30 s it is stopped, which also reaps it. Either way, the
    // returned pid is no longer a child of this process.
    if (!WaitProcess(pid, std::chrono::seconds(30), status)) StopProcess(pid);
    return pid;
}

}  // namespace korv::test
