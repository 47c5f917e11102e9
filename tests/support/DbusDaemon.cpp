/*
 * Runs a private dbus-daemon session bus on a socket in its own temporary folder, keeping its pid
 * so the destructor can stop it.
 */
#include "tests/support/DbusDaemon.h"

#include <chrono>

#include "tests/support/Subprocess.h"

namespace korv::test {

using namespace std::chrono_literals;

bool DbusDaemon::Installed() {
    // The shell's command -v exits 0 only when dbus-daemon is found on PATH.
    return RunProcess({"sh", "-c", "command -v dbus-daemon"}).exitCode == 0;
}

DbusDaemon::DbusDaemon() : dir_("korv-dbus-") {
    // The address is printed once the daemon listens.
    address_ = SpawnUntilLine({"dbus-daemon", "--session", "--nofork", "--print-address",
                               "--address=unix:path=" + dir_.Join("bus")},
                              dir_.Join("address"), dir_.Join("daemon.log"), 10s, pid_);
}

DbusDaemon::~DbusDaemon() {
    StopProcess(pid_);
}

}  // namespace korv::test
