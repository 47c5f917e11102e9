#pragma once
// Shell link files (.lnk) through the shell's link object (IShellLinkW and
// IPersistFile), and the user's desktop folder they go to.

#include <filesystem>
#include <optional>

#include "platform/Text.h"

namespace korv::win32 {

struct ShellLinkFields {
    UnicodeString target;
    UnicodeString workingFolder;
    UnicodeString description;
    UnicodeString iconPath;
    int iconIndex = 0;
    UnicodeString arguments;
};

enum class LinkWrite {
    Written,
    NoLinkObject,  // the shell has no link object
    IconRejected,  // SetIconLocation failed: nothing was saved
    NotSaved,
};

// Sets the description, target, working folder, icon and arguments in this
// order and saves the link as file, over one that is there. COM is
// initialised for the call when the thread has none.
LinkWrite WriteShellLink(const std::filesystem::path& file, const ShellLinkFields& fields);

// A link file's fields as the shell link object reads them (the target as it
// was stored, nothing resolved); none when it does not load.
std::optional<ShellLinkFields> ReadShellLink(const std::filesystem::path& file);

// The current user's desktop folder (FOLDERID_Desktop); none when the shell
// has none.
std::optional<std::filesystem::path> DesktopFolder();

}  // namespace korv::win32
