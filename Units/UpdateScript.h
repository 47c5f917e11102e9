#pragma once
// The launcher's replacement of itself: the scripts that swap the running copy
// for the downloaded one and start it. Writing and starting them is per system
// (UpdateScriptPosix.cpp, UpdateScriptWindows.cpp); their texts are shared.

#include <filesystem>
#include <string>
#include <string_view>

namespace korv {

// The script the self-update writes at the top of the client folder:
// "update.sh" on POSIX, "update.bat" on Windows.
extern const std::string_view kUpdateScriptName;

// What the script needs to know: the running copy, where the new one goes
// (it lies at target + ".new" when asNewCopy), the launcher's process id.
struct SelfSwap {
    std::filesystem::path folder;
    std::filesystem::path oldExecutable;
    std::filesystem::path target;
    unsigned long pid = 0;
    bool asNewCopy = false;
};

// Writes the system's update script into swap.folder and starts it detached.
// Throws when the script cannot be written; false when it cannot be started.
bool StartUpdateScript(const SelfSwap& swap);

// True when a "self" path may go into the update script: relative, no ".."
// component, no double quote, "%" or control character.
bool SelfPathAccepted(std::string_view path);

// The Windows script update.bat, byte for byte: ASCII, CR LF line ends. The
// names reach it in its environment (UTF-16 there), never in its text, since
// cmd reads a script in the console's code page: KORV_TARGET, and KORV_NEW
// (the new copy at target + ".new") when newFileExists, else KORV_OLD (the
// running copy under another name). It asks the launcher to close, then tries
// up to 30 times, a second apart, to move the new copy over the old one (or
// to remove the old one), starts the target when that worked, and removes
// itself. Nothing is deleted before the new copy has taken the old one's place.
std::string BuildUpdateBat(unsigned long pid, bool newFileExists);

// The script for /bin/sh: wait for the launcher to end (then ask it, then force
// it), make the new copy executable, rename it over the old one when it arrived
// as target + ".new" (newFileExists), remove the old executable if it had
// another name, start the new one detached, remove the script. Every name is
// absolute and shell-quoted; wherever the script stops, a whole executable
// launcher is in place.
std::string BuildUpdateScript(std::string_view oldExecutable, std::string_view target,
                              unsigned long pid, bool newFileExists, std::string_view scriptPath);

// 'text' for the shell, whatever text holds.
std::string ShellQuote(std::string_view text);

}  // namespace korv
