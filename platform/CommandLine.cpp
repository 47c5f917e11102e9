/*
 * Quotes each argument only when needed and joins the results with blanks. Backslashes are counted
 * so they are doubled only where a quote follows them.
 */
#include "CommandLine.h"

namespace korv {

std::string QuoteArgument(std::string_view argument) {
    // An empty argument takes the quoting path and becomes "", so it is not lost from the line.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
        return std::string(argument);
    }
    std::string out = "\"";
    size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes mean themselves unless a quote follows them.
        if (c == '"') backslashes = backslashes * 2 + 1;
        out.append(backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

std::string BuildCommandLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (const auto& a : arguments) {
        if (!line.empty()) line += ' ';
        line += QuoteArgument(a);
    }
    return line;
}

}  // namespace korv
