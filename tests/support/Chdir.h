#pragma once
// The engine resolves client paths against the current folder, as the launcher
// does from the top of its client folder; tests move into a temporary one.

#include <unistd.h>

#include <stdexcept>
#include <string>

namespace korv::test {

class ScopedChdir {
  public:
    explicit ScopedChdir(const std::string& path) {
        char buf[4096];
        if (!::getcwd(buf, sizeof buf)) throw std::runtime_error("getcwd failed");
        previous_ = buf;
        if (::chdir(path.c_str()) != 0) throw std::runtime_error("chdir failed: " + path);
    }
    ~ScopedChdir() { (void)!::chdir(previous_.c_str()); }
    ScopedChdir(const ScopedChdir&) = delete;
    ScopedChdir& operator=(const ScopedChdir&) = delete;

  private:
    std::string previous_;
};

}  // namespace korv::test
