#pragma once
// The launcher's command line. The launcher is configured by its settings
// block alone, with one deliberate exception: --limit-rate RATE, the player's
// own speed limit for the jobs of this run, which the desktop shortcut the
// launcher rewrites at each start carries on. Every other argument is left
// alone, as it always was.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korv {

struct LaunchOptions {
    // Compressed bytes per second; replaces the settings block's limit.
    std::optional<int64_t> limitRate;

    // The arguments that give these options again ("--limit-rate", "2M"), for
    // the shortcut; none when nothing was given.
    std::vector<std::string> Arguments() const;
};

// A --limit-rate without a value or with one ParseRate refuses; what() is the
// text the launcher shows.
class LaunchOptionsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// args: the arguments after the program's name, UTF-8. "--limit-rate RATE" and
// "--limit-rate=RATE"; the last one given counts. Throws LaunchOptionsError.
LaunchOptions ParseLaunchOptions(const std::vector<std::string>& args);

// Set by the entry point before the windows exist; LoadSettings puts the
// limit into AppSettings, the window into the shortcut.
extern LaunchOptions AppLaunchOptions;

}  // namespace korv
