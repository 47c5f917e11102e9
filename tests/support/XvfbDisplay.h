#pragma once
// A private X display for one test: Xvfb on a display number it picks itself
// (so parallel tests never share one), by default with xcompmgr blending on it,
// optionally with openbox managing its windows; all stopped with the object.

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace korv::test {

// What runs on the display besides the X server.
struct DesktopSetup {
    bool compositor = true;      // xcompmgr
    bool windowManager = false;  // openbox
};

class XvfbDisplay {
  public:
    // The first of the programs a test under Xvfb runs that is not installed
    // (Xvfb, xcompmgr, openbox, xwininfo, xprop, xdotool); empty when all are.
    static std::string Missing();

    // Returns once the window manager and the compositing manager run on the
    // display. Throws std::runtime_error with the servers' output when they do
    // not come up.
    explicit XvfbDisplay(int width = 1024, int height = 768, DesktopSetup setup = {});
    explicit XvfbDisplay(DesktopSetup setup) : XvfbDisplay(1024, 768, setup) {}
    // Stops and reaps the managers and Xvfb.
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // As DISPLAY takes it: ":N".
    const std::string& Name() const { return name_; }

  private:
    void WaitForWindowManager();
    void WaitForCompositor();
    void Stop();
    // Starts a manager (its output into name.log) and returns once probe's
    // output holds marker; throws with the log when it exits or takes 10 s.
    void StartManager(pid_t& pid, const std::string& name, const std::vector<std::string>& argv,
                      const std::vector<std::string>& probe, const std::string& marker);

    TempDir dir_;
    pid_t xvfb_ = -1;
    pid_t windowManager_ = -1;
    pid_t compositor_ = -1;
    std::string name_;
};

}  // namespace korv::test
