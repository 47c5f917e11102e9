#pragma once
// The launcher's desktop shortcut, rewritten at every start: a freedesktop
// Desktop Entry on the user's desktop and in the applications menu
// (MiscPosix.cpp), a shell link on the desktop on Windows (MiscWindows.cpp).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Text.h"

namespace korv {

// The applications-menu entry of earlier versions, one for every client
// folder, without ".desktop"; also the start of each folder's own name.
inline constexpr char kDesktopId[] = "korvessa-launcher";

// The entry's file name in the applications menu for the launcher of a client
// folder (the folder's bytes), without ".desktop": kDesktopId, "-" and 12
// hexadecimal digits of the folder's MD5, so that two client folders keep two
// entries. The icon's name, the window's WM_CLASS, the entry's StartupWMClass
// and the taskbar progress ("application://<id>.desktop") use it too.
std::string DesktopId(std::string_view folder);
// The resource that holds the launcher's icon (a 256 x 256 PNG).
inline constexpr char16_t kIconResource[] = u"MAINICON";

// A shortcut name (from the settings block) that names a file in the desktop
// folder and nothing else: not empty, "." or "..", no "/" or "\\", no control
// characters.
bool IsSafeLinkName(const UnicodeString& name);

// Writes the shortcut. An empty name does nothing, and so does a name that is
// not IsSafeLinkName. A shortcut that cannot be written is silently missing:
// the launcher runs without one. Arguments (UTF-8) start the target with the
// launcher's own options; none: the target alone.
void CreateDesktopIcon(UnicodeString Target, UnicodeString LinkName, UnicodeString WorkDir,
                       UnicodeString Description, const std::vector<std::string>& Arguments = {});

// POSIX systems: the freedesktop entry.

// Where the entries go, from the environment (HOME, XDG_CONFIG_HOME,
// XDG_DATA_HOME and user-dirs.dirs).
struct DesktopPlaces {
    std::optional<std::string> desktop;  // none when it does not exist
    std::string applications;            // the applications menu folder
    std::string icons;                   // where the icon file goes
    static DesktopPlaces FromEnvironment();
};

// The entry's text: Type, Name, Comment, Exec (the target and its arguments,
// each quoted by the Desktop Entry rules), Path, Icon, Terminal=false,
// StartupWMClass=desktopId.
std::string DesktopEntryText(const UnicodeString& target, const UnicodeString& linkName,
                             const UnicodeString& workDir, const UnicodeString& description,
                             const std::string& iconPath, const std::string& desktopId,
                             const std::vector<std::string>& arguments = {});

// The shortcut there: <linkName>.desktop on the desktop (when there is one)
// and the same entry as <DesktopId(workDir)>.desktop in the applications menu,
// both executable, and the icon of that name from the running launcher's
// resources. The entry and icon of earlier versions (<kDesktopId>) are removed
// when the entry starts this target; another folder's are left. With the
// places and the icon's bytes given (tests).
void CreateDesktopIcon(const UnicodeString& target, const UnicodeString& linkName,
                       const UnicodeString& workDir, const UnicodeString& description,
                       const DesktopPlaces& places, std::string_view iconPng,
                       const std::vector<std::string>& arguments = {});

// Windows: <linkName>.lnk in the desktop folder given (tests; the desktop is
// the user's otherwise): target, working folder, description, the target's
// icon 0, the arguments quoted as the C runtime reads them back. Failures of
// the shell's link object raise, as they always did: no
// link object, an Exception; a refused icon, EAssertionFailed (nothing is
// saved). A link that cannot be saved is silently missing.
void CreateDesktopIcon(const UnicodeString& target, const UnicodeString& linkName,
                       const UnicodeString& workDir, const UnicodeString& description,
                       const std::filesystem::path& desktop,
                       const std::vector<std::string>& arguments = {});

}  // namespace korv
