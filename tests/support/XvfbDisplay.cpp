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
    windowManager_ = SpawnProcess({"env", "DISPLAY=" + name_, "openbox", "--sm-disable"},
                                  {dir_.Join("openbox.log"), {}});
    // A window manager names its check window on the root once it manages.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        const auto root =
            RunProcess({"xprop", "-display", name_, "-root", "_NET_SUPPORTING_WM_CHECK"});
        if (root.out.find("window id #") != std::string::npos) break;
        int status = 0;
        if (WaitProcess(windowManager_, 0ms, status)) {
            windowManager_ = -1;
            throw std::runtime_error("openbox exited:\n" + dir_.ReadFile("openbox.log"));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            throw std::runtime_error("openbox did not start within 10 s:\n" +
                                     dir_.ReadFile("openbox.log"));
        }
        std::this_thread::sleep_for(50ms);
    }
}

void XvfbDisplay::WaitForCompositor() {
    compositor_ = SpawnProcess({"xcompmgr", "-d", name_}, {dir_.Join("xcompmgr.log"), {}});
    // xcompmgr names a window of its own just before it takes the compositing
    // selection; a client that looks for the selection earlier would find none.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        const auto tree = RunProcess({"xwininfo", "-display", name_, "-root", "-children"});
        if (tree.out.find("\"xcompmgr\"") != std::string::npos) break;
        int status = 0;
        if (WaitProcess(compositor_, 0ms, status)) {
            compositor_ = -1;
            throw std::runtime_error("xcompmgr exited:\n" + dir_.ReadFile("xcompmgr.log"));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            throw std::runtime_error("xcompmgr did not start within 10 s:\n" +
                                     dir_.ReadFile("xcompmgr.log"));
        }
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(100ms);
}

}  // namespace korv::test
