#pragma once
// Child processes for the tests: tools the tests run to completion (packsmith)
// and servers they start and stop (php -S). posix_spawn, no shell.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace korv::test {

struct SpawnOutput {
    std::string stdoutPath;  // opened for appending; empty: /dev/null
    std::string stderrPath;  // empty: the same file as stdout
};

// Starts argv[0] (searched in PATH) with standard input from /dev/null, no
// inherited descriptors beyond 0-2 and default signal handling. Throws
// std::runtime_error when it cannot start.
pid_t SpawnProcess(const std::vector<std::string>& argv, const SpawnOutput& output);

// Starts argv, its standard output into outPath and its errors into logPath, and
// returns once it has written a first full line there (without the newline):
// for daemons that print where they listen once they are ready. pid is set as
// soon as the process runs. Throws std::runtime_error with the log when it exits
// first or prints nothing within the timeout (it is stopped then).
std::string SpawnUntilLine(const std::vector<std::string>& argv, const std::string& outPath,
                           const std::string& logPath, std::chrono::milliseconds timeout,
                           pid_t& pid);

// true when the process ended within the timeout (it is then reaped, its wait
// status in status).
bool WaitProcess(pid_t pid, std::chrono::milliseconds timeout, int& status);

// SIGTERM, then SIGKILL after grace; always reaps.
void StopProcess(pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(5));

struct ProcessResult {
    int exitCode = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs argv to completion and returns its exit code and output. Throws
// std::runtime_error when it cannot start or runs longer than the timeout (it
// is killed then).
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout = std::chrono::seconds(120));

}  // namespace korv::test
