#pragma once
// A real nginx on 127.0.0.1: either HTTPS with a fresh self-signed certificate,
// for tests that need TLS (it can put TLS in front of a plain HTTP server), or
// the operator's site, server/nginx.conf.sample, with download.php in php-fpm.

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
    // Set: plain HTTP with the site of server/nginx.conf.sample (its listen,
    // root and fastcgi_pass lines replaced), passing download.php to php-fpm
    // at this unix socket; proxyPort is not used then.
    std::optional<std::string> phpFpmSocket = std::nullopt;
    // The names the HTTPS certificate is made out to.
    std::string certificateNames = "IP:127.0.0.1,DNS:localhost";
    // HTTPS also offers HTTP/2 (ALPN).
    bool http2 = false;
};

class NginxServer {
  public:
    // Returns once the port accepts connections. Throws std::runtime_error with
    // nginx's or openssl's output when it cannot start within 10 s.
    explicit NginxServer(NginxOptions options);
    // Whether nginx is installed where the server looks for it.
    static bool Installed();
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    int Port() const { return port_; }
    std::string BaseUrl() const;  // https://127.0.0.1:PORT/ (http:// for the site)
    // PEM certificate valid for the certificate's names, usable as CURLOPT_CAINFO.
    std::string CertPath() const;
    // nginx's output and error log so far.
    std::string Log() const;
    // One line per request so far, nginx's "combined" format followed by the
    // connection's serial number.
    std::string AccessLog() const;

  private:
    void MakeCertificate();
    std::string ServerBlock() const;
    void Stop();

    NginxOptions options_;
    TempDir dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace korv::test
