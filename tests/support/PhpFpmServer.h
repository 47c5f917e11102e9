#pragma once
// php-fpm running the operator's pool, server/php-fpm-pool.conf.sample, for
// nginx's download.php: its own configuration, unix socket, pid file and log in
// a temporary folder, in the foreground.

#include <sys/types.h>

#include <string>

#include "tests/support/TempDir.h"

namespace korv::test {

class PhpFpmServer {
  public:
    // php-fpm, or Debian's versioned php-fpmX.Y; empty when neither is installed.
    static std::string Binary();

    // docroot: the folder download.php is served from (the pool's open_basedir).
    // Returns once the socket accepts connections. Throws std::runtime_error with
    // php-fpm's log when it is missing or does not start within 10 s.
    explicit PhpFpmServer(const std::string& docroot);
    // Stops php-fpm and its workers.
    ~PhpFpmServer();
    PhpFpmServer(const PhpFpmServer&) = delete;
    PhpFpmServer& operator=(const PhpFpmServer&) = delete;

    std::string Socket() const;
    // php-fpm's output and log so far.
    std::string Log() const;

  private:
    TempDir dir_;
    pid_t pid_ = -1;
};

}  // namespace korv::test
