/*
 * Starts child processes through posix_spawnp with fixed descriptors and signal state, and waits
 * for or stops them by polling waitpid. SpawnProcess is the only way children start here.
 * SpawnUntilLine, RunProcess and the callers of WaitProcess and StopProcess then take over
 * reaping. SpawnUntilLine sets its pid to -1 once it has reaped or stopped the child, and
 * StopProcess ignores a pid of zero or less, so a caller's later stop does nothing.
 */
#include "tests/support/Subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "tests/support/TempDir.h"

extern char** environ;

namespace korv::test {

pid_t SpawnProcess(const std::vector<std::string>& argv, const SpawnOutput& output) {
    if (argv.empty()) throw std::runtime_error("SpawnProcess: no program");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input reads /dev/null, so a child that reads it gets end of file instead of waiting
    // on the test's terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string out = output.stdoutPath.empty() ? "/dev/null" : output.stdoutPath;
    // Appending lets stdout and stderr aimed at one file, or several runs sharing a log, add to it
    // without overwriting each other.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (output.stderrPath.empty()) {
        // Without a stderr path, descriptor 2 becomes a copy of 1 and shares its file and offset.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, output.stderrPath.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    // Sockets and files of the test process stay out of the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    // Signals the test runner blocks or ignores must not keep the child from stopping.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    // The empty set is copied into the attributes here, so the child starts with nothing blocked,
    // and the same set can then be filled with the signals to reset.
    posix_spawnattr_setsigmask(&attributes, &signals);
    for (const int signal : {SIGPIPE, SIGTERM, SIGQUIT, SIGINT, SIGHUP, SIGCHLD}) {
        sigaddset(&signals, signal);
    }
    // Each listed signal gets its default action in the child, even if the parent ignores it.
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp searches PATH for args[0] and passes the test's own environment. It returns an
    // error number instead of setting errno.
    const int error = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    // The actions and attributes are destroyed before the error check, so both are released when
    // the start fails too.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    }
    return pid;
}

namespace {

// A file not yet created reads as empty, as does one that cannot be opened.
std::string ReadIfThere(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

std::string SpawnUntilLine(const std::vector<std::string>& argv, const std::string& outPath,
                           const std::string& logPath, std::chrono::milliseconds timeout,
                           pid_t& pid) {
    pid = SpawnProcess(argv, {outPath, logPath});
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The whole file is read again on each pass, 20 ms apart, until a newline appears. Output
        // is checked before the exit test, so a line written just before the child exits still
        // counts.
        const std::string printed = ReadIfThere(outPath);
        const size_t end = printed.find('\n');
        if (end != std::string::npos) return printed.substr(0, end);
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // The child is already reaped, so pid is cleared and a caller's StopProcess leaves it
            // alone.
            pid = -1;
            throw std::runtime_error(argv[0] + " exited:\n" + ReadIfThere(logPath));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            StopProcess(pid);
            pid = -1;
            throw std::runtime_error(argv[0] + " printed nothing within " +
                                     std::to_string(timeout.count()) + " ms:\n" +
                                     ReadIfThere(logPath));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool WaitProcess(pid_t pid, std::chrono::milliseconds timeout, int& status) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return true;
        // With no such child, status is left as it was; EINTR just polls again.
        if (done < 0 && errno != EINTR) return true;  // not our child (any more)
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void StopProcess(pid_t pid, std::chrono::milliseconds grace) {
    if (pid <= 0) return;
    int status = 0;
    // A grace of zero still checks once before SIGKILL.
    kill(pid, SIGTERM);
    if (!WaitProcess(pid, grace, status)) {
        kill(pid, SIGKILL);
        // The blocking wait after SIGKILL reaps the child; only EINTR restarts it.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

ProcessResult RunProcess(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    // The folder and its two files are removed on return, so both are read into the result first.
    TempDir dir("korv-run-");
    const std::string outPath = dir.Join("stdout");
    const std::string errPath = dir.Join("stderr");
    const pid_t pid = SpawnProcess(argv, {outPath, errPath});
    int status = 0;
    if (!WaitProcess(pid, timeout, status)) {
        // No grace is given: a child past its timeout is killed at once.
        StopProcess(pid, std::chrono::milliseconds(0));
        throw std::runtime_error(argv[0] + " ran longer than the timeout");
    }
    ProcessResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // A missing file reads as empty output.
    result.out = dir.Exists("stdout") ? dir.ReadFile("stdout") : "";
    result.err = dir.Exists("stderr") ? dir.ReadFile("stderr") : "";
    return result;
}

}  // namespace korv::test
