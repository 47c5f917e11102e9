#pragma once
// The launcher's replacement of itself: the scripts that swap the running copy
// for the downloaded one and start it.

#include <string>
#include <string_view>

namespace korv {

// The script the self-update writes at the top of the client folder.
inline constexpr std::string_view kUpdateScriptName = "update.sh";

// True when a "self" path may go into the update script: relative, no ".."
// component, no double quote, "%" or control character.
bool SelfPathAccepted(std::string_view path);

// The Windows script update.bat, byte for byte (CR LF line ends). name is the
// running executable's file name, path the "self" entry's path, both UTF-8.
std::string BuildUpdateBat(std::string_view name, std::string_view path, unsigned long pid,
                           bool newFileExists);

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
