/*
 * Builds the launcher's desktop shortcut fields from its full path, with the working folder
 * everything up to and including the last slash or backslash.
 */
#include "ShortcutFields.h"

namespace korv {

ShortcutFields MakeShortcutFields(const UnicodeString& launcherPath,
                                  const UnicodeString& shortcutName,
                                  std::vector<std::string> arguments) {
    const auto separator = launcherPath.find_last_of(u"/\\");
    // For "C:\Games\korv.exe" the folder is "C:\Games\", and a bare "korv.exe" gives an empty
    // folder.
    const UnicodeString folder =
        separator == UnicodeString::npos ? UnicodeString() : launcherPath.substr(0, separator + 1);
    return {launcherPath,        shortcutName, folder, kShortcutDescription, launcherPath, 0,
            std::move(arguments)};
}

}  // namespace korv
