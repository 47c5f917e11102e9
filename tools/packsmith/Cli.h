#pragma once
// Argument parsing, usage texts and exit codes shared by every packsmith command.

#include <functional>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace packsmith {

// Exit codes of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // the work failed (I/O, bad input files, ...)
inline constexpr int kExitUsage = 2;    // wrong or missing arguments

// Wrong or missing arguments: the message, then the command's usage line, on stderr.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A failure while doing the work: "packsmith: <message>" on stderr.
class Failure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// "cannot <verb> '<path>': <strerror(error)>", e.g. "cannot read 'x': Permission denied".
std::string CannotText(std::string_view verb, std::string_view path, int error);
[[noreturn]] void ThrowCannot(std::string_view verb, std::string_view path, int error);

// One option a command accepts: "--name" alone, or "--name VALUE" / "--name=VALUE".
struct OptionSpec {
    std::string name;  // with the leading "--"
    bool takesValue = false;
    bool repeatable = false;
};

struct ParsedArgs {
    std::vector<std::string> positional;
    // Values in the order given; a flag without a value has one empty string per use.
    std::map<std::string, std::vector<std::string>> options;
    bool help = false;  // "--help" or "-h" was given

    bool Has(const std::string& name) const { return options.count(name) != 0; }
    // The value of a non-repeatable option, or fallback when absent.
    std::string Value(const std::string& name, const std::string& fallback = {}) const;
    // Every value of a repeatable option (empty when absent).
    std::vector<std::string> Values(const std::string& name) const;
    // A whole number from min to max, or fallback when absent. Throws
    // UsageError "NAME needs WANTED, not 'VALUE'" for anything else.
    long Number(const std::string& name, long fallback, long min, long max,
                std::string_view wanted) const;
};

// Splits args into options and positional arguments. "--" ends the options; a
// lone "-" is positional. Throws UsageError for an unknown option, a missing
// value, a value given to a flag, or a non-repeatable option given twice.
ParsedArgs ParseArgs(const std::vector<std::string>& args,
                     const std::vector<OptionSpec>& optionList);

bool IsHelpArg(std::string_view arg);

// What a command needs to report errors: its name ("publish"), its one-line
// synopsis ("packsmith publish CLIENT_DIR SERVER_DIR [options]") and its full help.
struct CommandText {
    std::string_view name;
    std::string_view synopsis;
    std::string_view help;
};

// Runs body and maps its exceptions to exit codes: UsageError prints the message,
// "usage: <synopsis>" and a pointer to --help and returns kExitUsage; Failure and
// other std::exceptions print "packsmith: <message>" and return kExitFailure.
int GuardCommand(const CommandText& text, const std::function<int()>& body);

// One entry of the command table in main.cpp.
struct Command {
    std::string_view name;
    int (*run)(const std::vector<std::string>& args);  // args after the command name
    std::string_view summary;                          // one line for the general help
};

// The general usage text listing the commands.
std::string GeneralUsage(std::span<const Command> commands);

// packsmith's entry point: args are argv[1..]. "--help", "-h" and "help" print
// the general usage (exit 0); "help COMMAND" runs COMMAND --help; no argument or
// an unknown command print a usage line to stderr (exit 2).
int Dispatch(const std::vector<std::string>& args, std::span<const Command> commands);

}  // namespace packsmith
