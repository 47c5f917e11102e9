/*
 * Runs php-fpm in the foreground for tests, using the operator's pool sample adapted to a
 * temporary folder. Binary picks an executable php-fpm from the sbin folders. The constructor
 * writes a pool file with the socket, the current user and group and an open_basedir for the
 * docroot, plus a global file that includes it. It then spawns php-fpm and polls the unix socket
 * until it accepts, php-fpm exits, or 10 s pass. pid_ is -1 once the process is gone, and Log
 * joins the spawn output with php-fpm's own log for exception messages.
 */
#include "tests/support/PhpFpmServer.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/SampleConfig.h"
#include "tests/support/Subprocess.h"

namespace korv::test {
namespace {

using namespace std::chrono_literals;

// A path that does not fit in sun_path together with its terminator counts as not accepting.
bool Accepts(const std::string& socketPath) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof(address.sun_path)) return false;
    // The NUL terminator is copied too, and the size check above leaves room for it.
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    close(fd);
    return connected;
}

}  // namespace

std::string PhpFpmServer::Binary() {
    std::vector<std::filesystem::path> found;
    for (const char* folder : {"/usr/sbin", "/usr/local/sbin"}) {
        std::error_code error;
        // The error_code form turns a missing folder into an empty walk instead of an exception.
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            const std::string name = entry.path().filename().string();
            // Takes any executable whose name starts with php-fpm, such as php-fpm or php-fpm8.2.
            if (name.rfind("php-fpm", 0) == 0 && access(entry.path().c_str(), X_OK) == 0) {
                found.push_back(entry.path());
            }
        }
    }
    if (found.empty()) return {};
    // The newest version, the way names sort ("php-fpm8.2" after "php-fpm8.1").
    return std::max_element(found.begin(), found.end())->string();
}

PhpFpmServer::PhpFpmServer(const std::string& docroot) : dir_("korv-fpm-") {
    const std::string binary = Binary();
    if (binary.empty())
        throw std::runtime_error("php-fpm is not installed (apt-get install php-fpm)");
    const auto [user, group] = CurrentUserAndGroup();
    // Replaces the listed directives of the sample. open_basedir allows the docroot and /tmp/:
    // docroot /srv/www gives "/srv/www/:/tmp/".
    const std::string pool =
        ReplaceDirectives(ReadSample("php-fpm-pool.conf.sample"),
                          {{"listen", "listen = " + Socket()},
                           {"user", "user = " + user},
                           {"group", "group = " + group},
                           {"listen.owner", "listen.owner = " + user},
                           {"listen.group", "listen.group = " + group},
                           {"php_admin_value[open_basedir]",
                            "php_admin_value[open_basedir] = " + docroot + "/:/tmp/"}});
    dir_.WriteFile("pool.conf", pool);
    dir_.WriteFile("php-fpm.conf",
                   "[global]\n"
                   "pid = " +
                       dir_.Join("php-fpm.pid") +
                       "\n"
                       "error_log = " +
                       dir_.Join("php-fpm.log") +
                       "\n"
                       "daemonize = no\n"
                       "include = " +
                       dir_.Join("pool.conf") + "\n");
    // -F keeps php-fpm in the foreground so pid_ is its master, -p sets the prefix and -y the
    // configuration file.
    std::vector<std::string> argv = {binary,      "-F", "-p",
                                     dir_.Path(), "-y", dir_.Join("php-fpm.conf")};
    // As root, php-fpm refuses to run a pool as root without this.
    if (geteuid() == 0) argv.push_back("-R");
    pid_ = SpawnProcess(argv, {dir_.Join("output.log"), {}});

    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        // Polled every 20 ms. A socket that accepts ends the wait before the exit check runs.
        if (Accepts(Socket())) return;
        int status = 0;
        // An exit seen here has been reaped, so pid_ goes to -1 before the throw.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("php-fpm exited:\n" + Log());
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            // The destructor does not run when the constructor throws, so the process is stopped
            // here.
            StopProcess(pid_);
            pid_ = -1;
            throw std::runtime_error("php-fpm did not listen within 10 s:\n" + Log());
        }
        std::this_thread::sleep_for(20ms);
    }
}

PhpFpmServer::~PhpFpmServer() {
    StopProcess(pid_);
}

std::string PhpFpmServer::Socket() const {
    return dir_.Join("php-fpm.sock");
}

std::string PhpFpmServer::Log() const {
    std::string text;
    for (const char* name : {"output.log", "php-fpm.log"}) {
        if (dir_.Exists(name)) text += dir_.ReadFile(name);
    }
    return text;
}

}  // namespace korv::test
