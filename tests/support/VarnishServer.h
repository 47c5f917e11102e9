#pragma once
// Varnish from Debian on 127.0.0.1, with its built-in rules, caching in front of
// an HTTP server on another local port: the kind of cache a CDN runs.

#include <sys/types.h>

#include <string>

#include "tests/support/TempDir.h"

namespace korv::test {

class VarnishServer {
  public:
    // Returns once the port accepts connections. Throws std::runtime_error
    // with varnishd's output when it cannot start within 30 s.
    explicit VarnishServer(int backendPort);
    ~VarnishServer();
    VarnishServer(const VarnishServer&) = delete;
    VarnishServer& operator=(const VarnishServer&) = delete;

    // Whether varnishd is installed (scripts/install-deps installs it).
    static bool Installed();
    int Port() const { return port_; }
    std::string BaseUrl() const;  // http://127.0.0.1:PORT/
    std::string Log() const;

  private:
    TempDir dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace korv::test
