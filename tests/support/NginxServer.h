#pragma once
// A real nginx on 127.0.0.1 serving HTTPS with a fresh self-signed certificate,
// for tests that need TLS; it can put TLS in front of a plain HTTP server.

#include <sys/types.h>

#include <optional>
#include <string>

#include "tests/support/TempDir.h"

namespace korv::test {

struct NginxOptions {
    std::string docroot;  // served as static files
    // Requests go to http://127.0.0.1:proxyPort with the target unchanged.
    std::optional<int> proxyPort;
    // With proxyPort: only targets whose path ends in ".php" go upstream.
    bool proxyPhpOnly = false;
};

class NginxServer {
  public:
    // Returns once the port accepts connections. Throws std::runtime_error with
    // nginx's or openssl's output when it cannot start within 10 s.
    explicit NginxServer(NginxOptions options);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    int Port() const { return port_; }
    std::string BaseUrl() const;  // https://127.0.0.1:PORT/
    // PEM certificate valid for 127.0.0.1 and localhost, usable as CURLOPT_CAINFO.
    std::string CertPath() const;
    // nginx's output and error log so far.
    std::string Log() const;

  private:
    void Stop();

    NginxOptions options_;
    TempDir dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace korv::test
