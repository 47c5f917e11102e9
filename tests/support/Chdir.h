#pragma once
// The engine resolves every path against the client folder it was given, never
// the working folder; tests move into another folder to prove it stays untouched.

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
