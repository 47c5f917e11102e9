#pragma once
// The Windows build's programs (packsmith.exe, the self-update probe), run under
// Wine by the Linux tests against the same local servers. The build folder is
// the cache variable KORV_WINDOWS_BUILD_DIR; Wine's prefix lives inside it.

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/Subprocess.h"

namespace korv::test {

// The Windows build's folder; throws std::runtime_error when it holds no
// packsmith.exe (the Windows build has not run).
std::string WindowsBuild();

// argv that runs name (a program of the Windows build, or a path) with args
// under Wine: its own prefix, no debug channels, no Mono or Gecko dialogs.
std::vector<std::string> UnderWine(const std::string& program, std::vector<std::string> args);

// A Linux path as a Windows program names it: Wine's drive Z: is the root.
std::string WindowsPath(std::string_view linuxPath);

// Runs program under Wine to its end; its output without carriage returns.
ProcessResult RunUnderWine(const std::string& program, std::vector<std::string> args);

// Windows programs end their lines with CR LF; comparisons take the text
// without the CRs.
std::string WithoutCarriageReturns(std::string text);

}  // namespace korv::test
