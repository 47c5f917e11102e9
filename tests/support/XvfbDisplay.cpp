#include "tests/support/XvfbDisplay.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "tests/support/Subprocess.h"

namespace korv::test {

using namespace std::chrono_literals;

std::string XvfbDisplay::Missing() {
    for (const char* program : {"Xvfb", "xcompmgr", "openbox", "xwininfo", "xprop", "xdotool"}) {
        if (RunProcess({"sh", "-c", std::string("command -v ") + program}).exitCode != 0) {
            return program;
        }
    }
    return {};
}

XvfbDisplay::XvfbDisplay(int width, int height, DesktopSetup setup) : dir_("korv-xvfb-") {
    // -displayfd 1: Xvfb picks a free display and prints its number once it
    // accepts clients. -noreset: the last client leaving does not reset it.
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    name_ = ":" + SpawnUntilLine({"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-noreset",
                                  "-nolisten", "tcp"},
                                 dir_.Join("display"), dir_.Join("xvfb.log"), 20s, xvfb_);
    try {
        if (setup.windowManager) WaitForWindowManager();
        if (setup.compositor) WaitForCompositor();
    } catch (...) {
        Stop();
        throw;
    }
}

XvfbDisplay::~XvfbDisplay() {
    Stop();
}

void XvfbDisplay::Stop() {
    StopProcess(compositor_);
    StopProcess(windowManager_);
    StopProcess(xvfb_);
}

void XvfbDisplay::WaitForWindowManager() {
    // A window manager names its check window on the root once it manages.
    StartManager(windowManager_, "openbox", {"env", "DISPLAY=" + name_, "openbox", "--sm-disable"},
                 {"xprop", "-display", name_, "-root", "_NET_SUPPORTING_WM_CHECK"}, "window id #");
}

void XvfbDisplay::WaitForCompositor() {
    // xcompmgr names a window of its own just before it takes the compositing
    // selection; a client that looks for the selection earlier would find none.
    StartManager(compositor_, "xcompmgr", {"xcompmgr", "-d", name_},
                 {"xwininfo", "-display", name_, "-root", "-children"}, "\"xcompmgr\"");
    std::this_thread::sleep_for(100ms);
}

void XvfbDisplay::StartManager(pid_t& pid, const std::string& name,
                               const std::vector<std::string>& argv,
                               const std::vector<std::string>& probe, const std::string& marker) {
    const std::string log = dir_.Join(name + ".log");
    pid = SpawnProcess(argv, {log, {}});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (RunProcess(probe).out.find(marker) == std::string::npos) {
        int status = 0;
        if (WaitProcess(pid, 0ms, status)) {
            pid = -1;
            throw std::runtime_error(name + " exited:\n" + dir_.ReadFile(name + ".log"));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            throw std::runtime_error(name + " did not start within 10 s:\n" +
                                     dir_.ReadFile(name + ".log"));
        }
        std::this_thread::sleep_for(50ms);
    }
}

}  // namespace korv::test
