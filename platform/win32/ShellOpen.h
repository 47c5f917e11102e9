#pragma once
// Web addresses handed to the user's browser through the shell.

#include <string>
#include <string_view>

namespace korv::win32 {

// An address the shell may open: one that begins with "http://" or
// "https://" (letter case ignored). Anything else could name a program or a
// file, and addresses come from outside (the settings, the news page).
bool IsWebAddress(std::string_view utf8Url);

// ShellExecuteW "open" of a web address, without an owner window; other
// addresses are not opened. Failures are not reported.
void OpenAddressInShell(const std::string& utf8Url);

}  // namespace korv::win32
