#include "tests/support/VarnishServer.h"

#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "tests/support/FreePort.h"
#include "tests/support/Subprocess.h"

namespace korv::test {
namespace {

using namespace std::chrono_literals;

constexpr char kVarnishd[] = "/usr/sbin/varnishd";

}  // namespace

VarnishServer::VarnishServer(int backendPort) : dir_("korv-varnish-") {
    const std::string log = dir_.Join("output.log");
    // A port taken between FindFreePort and varnishd's bind is retried with another.
    for (int attempt = 0;; ++attempt) {
        port_ = FindFreePort();
        // -j none: no jail, so no root is needed and the working folder stays
        // the test's own; -F: in the foreground, stopped like any child.
        pid_ = SpawnProcess({kVarnishd, "-j", "none", "-F", "-n", dir_.Join("work"), "-a",
                             "127.0.0.1:" + std::to_string(port_), "-b",
                             "127.0.0.1:" + std::to_string(backendPort), "-s", "malloc,256m"},
                            {log, {}});
        // varnishd compiles its rules with the C compiler before it listens.
        const ServerStart started = WaitUntilListening(pid_, port_, 30s);
        if (started == ServerStart::Listening) return;
        if (started == ServerStart::TimedOut) {
            StopProcess(pid_);
            pid_ = -1;
            throw std::runtime_error("varnishd did not listen within 30 s:\n" + Log());
        }
        if (attempt >= 2 || Log().find("Address already in use") == std::string::npos) {
            throw std::runtime_error("varnishd exited:\n" + Log());
        }
    }
}

VarnishServer::~VarnishServer() {
    if (pid_ > 0) StopProcess(pid_);
}

bool VarnishServer::Installed() {
    return access(kVarnishd, X_OK) == 0;
}

std::string VarnishServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string VarnishServer::Log() const {
    return dir_.Exists("output.log") ? dir_.ReadFile("output.log") : "";
}

}  // namespace korv::test
