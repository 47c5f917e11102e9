#pragma once
// Sets (or, with nullopt, removes) an environment variable for one scope and
// puts the old value back afterwards.

#include <cstdlib>
#include <optional>
#include <string>

namespace korv::test {

class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        Put(name_, value);
    }
    ~ScopedEnv() { Put(name_, old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    static void Put(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace korv::test
