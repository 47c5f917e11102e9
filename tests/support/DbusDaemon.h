#pragma once
// A private D-Bus session bus for one test: dbus-daemon on a socket in a
// temporary folder, stopped with the object.

#include <sys/types.h>

#include <string>

#include "tests/support/TempDir.h"

namespace korv::test {

class DbusDaemon {
  public:
    static bool Installed();

    // Returns once the bus accepts connections. Throws std::runtime_error with
    // the daemon's output when it does not come up within 10 s.
    DbusDaemon();
    // Stops and reaps the daemon.
    ~DbusDaemon();
    DbusDaemon(const DbusDaemon&) = delete;
    DbusDaemon& operator=(const DbusDaemon&) = delete;

    // As DBUS_SESSION_BUS_ADDRESS takes it.
    const std::string& Address() const { return address_; }

  private:
    TempDir dir_;
    pid_t pid_ = -1;
    std::string address_;
};

}  // namespace korv::test
