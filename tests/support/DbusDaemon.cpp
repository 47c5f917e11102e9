#include "tests/support/DbusDaemon.h"

#include <sys/wait.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "tests/support/Subprocess.h"

namespace korv::test {

using namespace std::chrono_literals;

bool DbusDaemon::Installed() {
    return RunProcess({"sh", "-c", "command -v dbus-daemon"}).exitCode == 0;
}

DbusDaemon::DbusDaemon() : dir_("korv-dbus-") {
    const std::string out = dir_.Join("address");
    const std::string log = dir_.Join("daemon.log");
    pid_ = SpawnProcess({"dbus-daemon", "--session", "--nofork", "--print-address",
                         "--address=unix:path=" + dir_.Join("bus")},
                        {out, log});
    // The address is printed once the daemon listens.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        const std::string printed = dir_.Exists("address") ? dir_.ReadFile("address") : "";
        const size_t end = printed.find('\n');
        if (end != std::string::npos) {
            address_ = printed.substr(0, end);
            return;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("dbus-daemon exited:\n" + dir_.ReadFile("daemon.log"));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            StopProcess(pid_);
            pid_ = -1;
            throw std::runtime_error("dbus-daemon did not listen within 10 s:\n" +
                                     dir_.ReadFile("daemon.log"));
        }
        std::this_thread::sleep_for(20ms);
    }
}

DbusDaemon::~DbusDaemon() {
    StopProcess(pid_);
}

}  // namespace korv::test
