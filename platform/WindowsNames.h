#pragma once
// The names Windows cannot give a file. A release's relative paths ("\" or "/"
// separators) are checked with these wherever the system keeps to Windows'
// rules (FileNamesFollowWindowsRules), so a release that names such a file
// fails with a cause instead of writing somewhere else.

#include <string>
#include <string_view>
#include <vector>

namespace korv {

// Why Windows cannot hold the path, or empty: a part that is a device name
// (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any extension), ends with a dot or
// a space, or holds one of <>:"|?* or a control character.
std::string WindowsRefusesPath(std::u16string_view path);

// Two paths that Windows, which ignores case, takes for one file: their
// indexes, or {npos, npos} when every path is a file of its own.
struct CaseTwins {
    size_t first = std::string::npos;
    size_t second = std::string::npos;
    explicit operator bool() const { return first != std::string::npos; }
};
CaseTwins FindCaseTwins(const std::vector<std::u16string_view>& paths);

}  // namespace korv
