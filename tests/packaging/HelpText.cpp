/*
 * Runs packsmith's top-level --help and takes the command names from its "Commands:" list, then
 * runs each command's own --help and takes its long options, pairing the two into one CommandHelp
 * per command. Both parsers work line by line with regexes anchored at the start of a line, so
 * they follow the layout packsmith prints rather than any grammar.
 */
#include "tests/packaging/HelpText.h"

#include <regex>
#include <sstream>
#include <stdexcept>

#include "tests/support/Subprocess.h"

namespace korv::test {
namespace {

// Only standard output is returned; standard error is used only in the exception's message.
std::string Help(const std::vector<std::string>& argv) {
    const ProcessResult result = RunProcess(argv);
    if (result.exitCode != 0) {
        throw std::runtime_error(argv.back() + " failed: " + result.err);
    }
    return result.out;
}

}  // namespace

std::vector<std::string> OptionsOf(const std::string& help) {
    // Example: "  -h, --help   show this help" captures "--help", while "  ID=FILE..." is skipped
    // because it does not start with a dash, and a "--word" in the middle of a line never matches.
    static const std::regex kOptionLine(R"(^\s+(?:-[a-zA-Z], )?(--[a-z][a-z-]*))");
    std::vector<std::string> options;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, kOptionLine)) options.push_back(m[1]);
    }
    return options;
}

std::vector<std::string> CommandsOf(const std::string& help) {
    static const std::regex kCommandLine(R"(^\s+([a-z]+)\s)");
    std::vector<std::string> commands;
    std::istringstream lines(help);
    bool inList = false;
    for (std::string line; std::getline(lines, line);) {
        // Lines before the header are ignored, and the first blank line after it ends the list, so
        // indented text further down is never read as a command.
        if (line == "Commands:") {
            inList = true;
        } else if (inList && line.empty()) {
            break;
        } else if (std::smatch m; inList && std::regex_search(line, m, kCommandLine)) {
            commands.push_back(m[1]);
        }
    }
    return commands;
}

std::vector<CommandHelp> PacksmithHelp() {
    std::vector<CommandHelp> result;
    // The commands are read first because each one's name becomes an argument of its own --help
    // run.
    for (const std::string& name : CommandsOf(Help({KORV_PACKSMITH, "--help"}))) {
        result.push_back({name, OptionsOf(Help({KORV_PACKSMITH, name, "--help"}))});
    }
    return result;
}

}  // namespace korv::test
