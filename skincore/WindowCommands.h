#pragma once
// What the launcher window's buttons and its two windows do, the same on every
// front end: the handlers the form names, the addresses they open, the Start
// rule, the jobs' switches and the rules that drag the two windows as one.

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "platform/Text.h"

namespace korv {

enum class WindowCommand {
    None,
    Close,     // end the process at once, exit code 0
    Minimise,  // minimise both windows
    Website,   // open WebsiteAddress()
    Forum,     // the link buttons: open their address (none shipped)
    Facebook,
    ControlPanel,
    FullCheck,      // disable both job buttons, start a full-check job
    Start,          // the Start rule, then close the launcher
    FirstLanguage,  // switch to the language of the button's Tag
    SecondLanguage,
};

// The command of a handler the form names in OnClick ("CloseBtnClick" ...);
// None for a name the launcher does not know.
WindowCommand CommandForHandler(std::string_view handler);

// The address a command opens; empty for none (nothing is opened then).
std::string_view AddressFor(WindowCommand command);
// The web site the web-site button opens (a build-time value).
std::string_view WebsiteAddress();

// The switches of an update job: the configuration's backup switch applies to
// the first job after start-up only; the full-check button's job hashes every
// file.
struct JobSwitches {
    bool backup = false;
    bool fullCheck = false;
};
JobSwitches FirstJobSwitches(bool backupSetting);
JobSwitches FullCheckJobSwitches();

// The Start rule for the game at path (the launcher's folder and GameExe): a
// path that names a module of this process (the launcher itself) starts
// nothing; otherwise the game is started, and when that fails a box says so
// and the launcher stays open. True when the launcher closes.
struct GameStarter {
    std::function<bool(const std::string& path)> isLoadedModule;  // empty: IsLoadedModule
    // Empty: StartGame. False with a reason for the player.
    std::function<bool(const std::string& path, std::string& reason)> start;
};
bool RunStartRule(const std::string& path, const GameStarter& starter = {});
// The box's text; its caption is kStartFailureCaption.
UnicodeString StartFailureText(const std::string& path, const std::string& reason);
inline constexpr char16_t kStartFailureCaption[] = u"Korvessa";

// The desktop's close of either window (Alt+F4, the window manager's button)
// is the close button's: closing one alone would leave half a launcher with its
// job running. The launcher's own closes are not from the desktop.
WindowCommand CommandForClose(bool fromDesktop);

// How a status label shows its caption. Every label reads from its left,
// whatever the caption's first letter (Arabic too). The amount line carries a
// failure's cause after a failed job, often longer than the line: it loses its
// middle to "…" and its hint holds it whole.
struct LabelLayout {
    bool leftToRight = true;
    bool elideMiddle = false;
};
LabelLayout LabelLayoutFor(std::string_view controlName);

// --- dragging the two windows as one ----------------------------------------

// Set at every press of the left button on an enabled window: true when the
// press is on a drag area of the foreground, false otherwise (always false on
// the backdrop). Read when a window moved.
extern bool ForegroundDrag;

// A left-button press on an enabled window (backdrop or foreground; onDragArea
// from the foreground's drag mask). Sets ForegroundDrag; true when the press
// begins a drag of both windows. Other presses change nothing and drag nothing.
bool PressBeginsDrag(bool backdrop, bool enabled, bool leftButton, bool onDragArea);

// Whether a move of this window carries the other along: the backdrop always;
// the foreground only in a drag begun on its drag areas, so that the move the
// backdrop caused does not bounce back.
bool MoveLeads(bool backdrop, bool enabled);

struct WindowPoint {
    int x = 0;
    int y = 0;
    bool operator==(const WindowPoint&) const = default;
};

// The places a window was asked to move to and that the window system has not
// reported yet: such a report is an echo and carries nobody along.
class MoveEchoes {
  public:
    static constexpr size_t kMaxRequested = 64;

    // Remembers a place this program asked for.
    void Asked(WindowPoint place);
    // Whether a move to place is one this program asked for. A report from the
    // window system consumes it and the ones asked for before it, which were
    // passed over (the system reports requests in order).
    bool IsEcho(WindowPoint place, bool fromWindowSystem);
    size_t Pending() const { return requested_.size(); }

  private:
    std::deque<WindowPoint> requested_;
};

}  // namespace korv
