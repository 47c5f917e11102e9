#pragma once
// PHP's built-in web server (php -S) on 127.0.0.1, serving a folder: static files
// as they are, *.php through PHP. For download.php's tests.

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace korv::test {

class PhpServer {
  public:
    // Returns once the port accepts connections. extraArgs go before -S (e.g.
    // {"-d", "memory_limit=16M"}). Throws std::runtime_error with PHP's output
    // when php is missing or does not listen within 10 s.
    explicit PhpServer(std::string docroot, std::vector<std::string> extraArgs = {});
    // Stops and reaps php.
    ~PhpServer();
    PhpServer(const PhpServer&) = delete;
    PhpServer& operator=(const PhpServer&) = delete;

    int Port() const { return port_; }
    std::string BaseUrl() const;  // http://127.0.0.1:PORT/
    // php's output so far (its request log and errors).
    std::string Log() const;

  private:
    TempDir dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace korv::test
