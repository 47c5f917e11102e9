#pragma once
// A Windows GUI program under Wine as a player runs it: a Wine prefix of the
// tests' own with its user's home (and so the desktop) inside it, on a private
// X display. Making a prefix takes Wine 15-20 s, so each kind is made once per
// build folder and kept; a session ends every Wine process of its prefix, so
// the next session starts Wine afresh on its own display.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/XvfbDisplay.h"

namespace korv::test {

// A prefix kept in the build folder under name.
struct WinePrefixKind {
    std::string name;
    // Wine's LogPixels (the screen's dots per inch); 0 keeps Wine's 96.
    int logPixels = 0;
};

class WinePrefix {
  public:
    // Makes the prefix unless it is already there; the test programs that run at
    // once wait for each other's making through a lock file. Throws
    // std::runtime_error with Wine's output when Wine cannot make it.
    explicit WinePrefix(const WinePrefixKind& kind);

    const std::string& Path() const { return path_; }
    // The HOME of the prefix's programs; Wine's desktop folder for the user is
    // a link to its Desktop.
    const std::string& Home() const { return home_; }
    // Where Wine's user desktop is as Linux sees it.
    std::string Desktop() const { return home_ + "/Desktop"; }

    // "env" with the variables every Wine program of this prefix runs with,
    // on display; a command follows.
    std::vector<std::string> Env(const std::string& display) const;

  private:
    void Make(const WinePrefixKind& kind) const;

    std::string root_, path_, home_;
};

// Programs of one prefix on one display. Ends them all (wineserver -k) and
// waits for Wine's server to go when it goes away.
class WineSession {
  public:
    WineSession(const WinePrefixKind& kind, int width, int height, DesktopSetup desktop);
    ~WineSession();
    WineSession(const WineSession&) = delete;
    WineSession& operator=(const WineSession&) = delete;

    const WinePrefix& Prefix() const { return prefix_; }
    const std::string& Display() const { return display_->Name(); }

    // Starts a Windows program under Wine in the background, its output into
    // log. The pid is Wine's process for it: the program's exit code is its own.
    pid_t Start(const std::string& program, const std::vector<std::string>& args,
                const std::string& log) const;
    // argv that runs a Windows program to its end in this session.
    std::vector<std::string> Command(const std::string& program,
                                     const std::vector<std::string>& args) const;

  private:
    void EndWine() const;

    WinePrefix prefix_;
    std::unique_ptr<XvfbDisplay> display_;
};

}  // namespace korv::test
