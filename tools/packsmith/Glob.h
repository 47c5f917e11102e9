#pragma once
// The --critical and --once globs: matched as fnmatch(3) matches with no flags
// in the C locale, byte by byte, on every system ("*" also matches "/"), so a
// tree published on Windows equals one published on Linux.

#include <string_view>

namespace packsmith {

bool GlobMatches(std::string_view glob, std::string_view path);

}  // namespace packsmith
