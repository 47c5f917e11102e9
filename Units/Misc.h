#pragma once
// The launcher's desktop shortcut: a freedesktop Desktop Entry on the user's
// desktop and in the applications menu, rewritten at every start.

#include <optional>
#include <string>
#include <string_view>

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

// Where the entries go, from the environment (HOME, XDG_CONFIG_HOME,
// XDG_DATA_HOME and user-dirs.dirs).
struct DesktopPlaces {
    std::optional<std::string> desktop;  // none when it does not exist
    std::string applications;            // the applications menu folder
    std::string icons;                   // where the icon file goes
    static DesktopPlaces FromEnvironment();
};

// The entry's text: Type, Name, Comment, Exec (quoted by the Desktop Entry
// rules), Path, Icon, Terminal=false, StartupWMClass=desktopId.
std::string DesktopEntryText(const UnicodeString& target, const UnicodeString& linkName,
                             const UnicodeString& workDir, const UnicodeString& description,
                             const std::string& iconPath, const std::string& desktopId);

// Writes <linkName>.desktop on the desktop (when there is one) and the same
// entry as <DesktopId(workDir)>.desktop in the applications menu, both
// executable, and the icon of that name from the running launcher's resources.
// The entry and icon of earlier versions (<kDesktopId>) are removed when the
// entry starts this target; another folder's are left. An empty name does nothing;
// a name that would leave the desktop folder ("/", "." or "..", control
// characters) is refused the same way. Failures to write are silent: the
// launcher runs without a shortcut.
void CreateDesktopIcon(UnicodeString Target, UnicodeString LinkName, UnicodeString WorkDir,
                       UnicodeString Description);
// The same with the places and the icon's bytes given (tests).
void CreateDesktopIcon(const UnicodeString& target, const UnicodeString& linkName,
                       const UnicodeString& workDir, const UnicodeString& description,
                       const DesktopPlaces& places, std::string_view iconPng);

}  // namespace korv
