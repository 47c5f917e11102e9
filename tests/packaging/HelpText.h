#pragma once
// packsmith's own account of its commands and options, read from its --help
// texts: what the manual page and the completion must keep in step with.

#include <string>
#include <vector>

namespace korv::test {

struct CommandHelp {
    std::string name;
    std::vector<std::string> options;  // long options, "--help" included
};

// Runs `packsmith --help` and `packsmith COMMAND --help` for each command it
// lists. Throws std::runtime_error when one of them fails.
std::vector<CommandHelp> PacksmithHelp();

// The long options of one command's help: the first "--name" of each indented
// line that starts with "-".
std::vector<std::string> OptionsOf(const std::string& help);

// The commands of the overview: the first word of each indented line after
// "Commands:" up to the next blank line.
std::vector<std::string> CommandsOf(const std::string& help);

}  // namespace korv::test
