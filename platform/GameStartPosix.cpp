/*
 * Starts the game as a detached child through posix_spawn. It first checks that the path names a
 * regular file, then chooses what to run: either the file itself, made executable when its owner
 * lacks the run bit, or the file passed to the first "wine" on PATH when its name ends in ".exe".
 * IsLoadedModule compares resolved paths against this process's executable and its mapped files.
 */
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "GameStart.h"

extern char** environ;

namespace korv {

namespace {

std::string RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

bool EndsWithExe(const std::string& path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".exe";
}

// The first executable "wine" on the PATH, or empty.
std::string FindWine() {
    const char* path = std::getenv("PATH");
    // An unset PATH falls back to these folders. An empty entry, as in "a::b" or after a trailing
    // ":", means the working folder; start may reach dirs.size() so that the last empty entry is
    // still tried.
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        std::string dir =
            dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/wine";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return {};
}

}  // namespace

bool IsLoadedModule(const std::string& path) {
    const std::string wanted = RealPath(path);
    if (wanted.empty()) return false;
    if (RealPath("/proc/self/exe") == wanted) return true;
    // /proc/self/maps: the path is the last field of a line that maps a file.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const auto slash = line.find('/');
        // This matches when everything from the line's first "/" to its end equals the resolved
        // path.
        if (slash != std::string::npos && line.compare(slash, std::string::npos, wanted) == 0) {
            return true;
        }
    }
    return false;
}

bool StartGame(const std::string& path, std::string& reason) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = "it is not a file";
        return false;
    }
    std::vector<std::string> args;
    if (EndsWithExe(path)) {
        const std::string wine = FindWine();
        if (wine.empty()) {
            reason = "it is a Windows program and Wine is not installed";
            return false;
        }
        args = {wine, path};
    } else {
        if ((st.st_mode & S_IXUSR) == 0) {
            // Each read bit shifted right by two becomes the matching run bit, plus the owner's:
            // 0644 becomes 0755, and 0600 becomes 0700. The mask drops the file-type bits.
            const mode_t withRun = st.st_mode | ((st.st_mode & 0444) >> 2) | S_IXUSR;
            if (::chmod(path.c_str(), withRun & 07777) != 0) {
                reason = std::string("it cannot be made executable: ") + std::strerror(errno);
                return false;
            }
        }
        args = {path};
    }
    std::vector<char*> argv;
    // argv points into the strings in args, which must stay alive and unchanged until posix_spawn
    // returns.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own session: the game outlives the launcher and its terminal.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    // posix_spawn takes argv[0] as a path without searching PATH, so wine is passed as the full
    // path FindWine found. The game gets this process's environment.
    const int r = ::posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (r != 0) {
        // posix_spawn returns the error number itself and does not set errno.
        reason = std::strerror(r);
        return false;
    }
    return true;
}

}  // namespace korv
