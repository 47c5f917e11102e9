#pragma once
// A Windows command line from a list of arguments, written so that the C
// runtime's parser (CommandLineToArgvW, MSVC and MinGW startup code) gives the
// same list back. Pure text work, so both builds compile and test it.

#include <string>
#include <string_view>
#include <vector>

namespace korv {

// One argument as the runtime's parser reads it back: as it is when it has no
// blank, tab, line feed, vertical tab or double quote and is not empty;
// otherwise in double quotes, a quote inside escaped with a backslash and the
// backslashes before a quote (or the closing one) doubled.
std::string QuoteArgument(std::string_view argument);

// The arguments quoted and joined by single blanks.
std::string BuildCommandLine(const std::vector<std::string>& arguments);

}  // namespace korv
