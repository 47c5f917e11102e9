#pragma once
// The fields of the launcher's desktop shortcut, the same on every platform:
// the launcher starts itself from its own folder.

#include <string>
#include <vector>

#include "platform/Text.h"

namespace korv {

inline constexpr char16_t kShortcutDescription[] = u"Play Korvessa";

struct ShortcutFields {
    UnicodeString target;         // the launcher's full path
    UnicodeString name;           // ShortcutName of the settings
    UnicodeString workingFolder;  // the launcher's folder, with its trailing separator
    UnicodeString description;    // kShortcutDescription
    UnicodeString iconPath;       // the launcher itself
    int iconIndex = 0;
    std::vector<std::string> arguments;  // the launcher's own options to start it with, UTF-8
};

// launcherPath is the launcher's full path; its folder ends at its last "/" or
// "\".
ShortcutFields MakeShortcutFields(const UnicodeString& launcherPath,
                                  const UnicodeString& shortcutName,
                                  std::vector<std::string> arguments = {});

}  // namespace korv
