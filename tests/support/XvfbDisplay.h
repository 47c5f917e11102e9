#pragma once
// A private X display for one test: Xvfb on a display number it picks itself
// (so parallel tests never share one) with xcompmgr blending on it, both stopped
// with the object.

#include <sys/types.h>

#include <string>

#include "tests/support/TempDir.h"

namespace korv::test {

class XvfbDisplay {
  public:
    // The first of the programs a test under Xvfb runs that is not installed
    // (Xvfb, xcompmgr, xwininfo, xdotool); empty when all are.
    static std::string Missing();

    // Returns once the compositing manager runs on the display. Throws
    // std::runtime_error with the servers' output when they do not come up.
    explicit XvfbDisplay(int width = 1024, int height = 768);
    // Stops and reaps xcompmgr and Xvfb.
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // As DISPLAY takes it: ":N".
    const std::string& Name() const { return name_; }

  private:
    void WaitForCompositor();

    TempDir dir_;
    pid_t xvfb_ = -1;
    pid_t compositor_ = -1;
    std::string name_;
};

}  // namespace korv::test
