/*
 * Runs PHP's built-in server on a free loopback port, serving the docroot, and logs its output to
 * php.log in a temporary folder. The constructor spawns php with the extra arguments placed before
 * -S and waits for the port. When php exits reporting the address in use, it retries with a new
 * port, three attempts at most. An exit status of 127 is reported as php not being installed.
 */
#include "tests/support/PhpServer.h"

#include <sys/wait.h>

#include <chrono>
#include <stdexcept>

#include "tests/support/FreePort.h"
#include "tests/support/Subprocess.h"

namespace korv::test {

using namespace std::chrono_literals;

PhpServer::PhpServer(std::string docroot, std::vector<std::string> extraArgs) : dir_("korv-php-") {
    const std::string log = dir_.Join("php.log");
    // A port taken between FindFreePort and php's bind is retried with another.
    for (int attempt = 0;; ++attempt) {
        port_ = FindFreePort();
        std::vector<std::string> argv = {"php"};
        argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
        argv.insert(argv.end(), {"-S", "127.0.0.1:" + std::to_string(port_), "-t", docroot});
        pid_ = SpawnProcess(argv, {log, {}});

        int status = 0;
        // status is filled in only when php exited before listening.
        const ServerStart started = WaitUntilListening(pid_, port_, 10s, &status);
        if (started == ServerStart::Listening) return;
        if (started == ServerStart::TimedOut) {
            StopProcess(pid_);
            pid_ = -1;
            throw std::runtime_error("php -S did not listen within 10 s:\n" + Log());
        }
        // 127 is the exit status a shell gives for a command it could not find.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 127) {
            throw std::runtime_error("php is not installed (apt-get install php-cli php-bz2)");
        }
        // Only a bind conflict is retried; any other exit, or a third failed attempt, throws with
        // PHP's output.
        if (attempt >= 2 || Log().find("Address already in use") == std::string::npos) {
            throw std::runtime_error("php -S exited:\n" + Log());
        }
    }
}

PhpServer::~PhpServer() {
    StopProcess(pid_);
}

std::string PhpServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string PhpServer::Log() const {
    return dir_.Exists("php.log") ? dir_.ReadFile("php.log") : "";
}

}  // namespace korv::test
