/*
 * Provides packsmith's shared command-line handling: matching arguments against a list of option
 * specs, reading option values as strings or bounded numbers, turning exceptions into messages and
 * exit codes, and picking a subcommand by name. Dispatch finds the Command named by the first
 * argument and passes it the remaining arguments. GuardCommand wraps a command body: a UsageError
 * becomes kExitUsage with the command's synopsis, and any other std::exception becomes
 * kExitFailure.
 */
#include "tools/packsmith/Cli.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iostream>

#include "platform/SystemError.h"
#include "platform/Text.h"

namespace packsmith {

// This gives text such as cannot open 'dir/x': followed by the system's text for the error code.
// Control characters in the path are escaped so the path stays on one line.
std::string CannotText(std::string_view verb, std::string_view path, int error) {
    return "cannot " + std::string(verb) + " '" + korv::EscapeControls(path) +
           "': " + korv::SystemError::FromCode(error).text;
}

void ThrowCannot(std::string_view verb, std::string_view path, int error) {
    throw Failure(CannotText(verb, path, error));
}

std::string ParsedArgs::Value(const std::string& name, const std::string& fallback) const {
    const auto it = options.find(name);
    // When an option is repeated, its last value wins. An absent option, or one with no values,
    // gives the fallback.
    return it == options.end() || it->second.empty() ? fallback : it->second.back();
}

std::vector<std::string> ParsedArgs::Values(const std::string& name) const {
    const auto it = options.find(name);
    return it == options.end() ? std::vector<std::string>{} : it->second;
}

long ParsedArgs::Number(const std::string& name, long fallback, long min, long max,
                        std::string_view wanted) const {
    if (!Has(name)) return fallback;
    const std::string text = Value(name);
    long n = 0;
    // The whole text must parse. With min 1 and max 10, "12" throws, and "7x" throws because ptr
    // stops at x. A leading '+' and a value too large for long are both rejected by from_chars.
    const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || n < min ||
        n > max) {
        throw UsageError(name + " needs " + std::string(wanted) + ", not '" + text + "'");
    }
    return n;
}

bool IsHelpArg(std::string_view arg) {
    return arg == "--help" || arg == "-h";
}

ParsedArgs ParseArgs(const std::vector<std::string>& args,
                     const std::vector<OptionSpec>& optionList) {
    ParsedArgs parsed;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-", any argument that does not start with '-', and everything after "--" are
        // positional. "-5" is therefore read as an option name unless it follows "--" or is the
        // value of an option.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Help is checked before the spec lookup, so --help and -h work without being in
        // optionList.
        if (IsHelpArg(arg)) {
            parsed.help = true;
            continue;
        }
        // The argument is split at the first '='. Without '=', name is the whole argument.
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const OptionSpec* option = nullptr;
        // If optionList holds a name twice, the later spec is the one used.
        for (const OptionSpec& s : optionList) {
            if (s.name == name) option = &s;
        }
        if (!option) throw UsageError("unknown option '" + name + "'");
        std::string value;
        if (option->takesValue) {
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                // The next argument is taken even when it starts with '-', so in --out -x the
                // value is "-x".
                value = args[++i];
            } else {
                throw UsageError("option '" + name + "' needs a value");
            }
        } else if (equals != std::string::npos) {
            throw UsageError("option '" + name + "' takes no value");
        }
        // A flag stores an empty string for each use, so Values shows how many times it was given.
        std::vector<std::string>& values = parsed.options[name];
        if (!values.empty() && !option->repeatable) {
            throw UsageError("option '" + name + "' given more than once");
        }
        values.push_back(std::move(value));
    }
    return parsed;
}

int GuardCommand(const CommandText& text, const std::function<int()>& body) {
    try {
        return body();
    } catch (const UsageError& e) {
        std::cerr << "packsmith " << text.name << ": "
                  << korv::EscapeControls(e.what(), korv::LineBreaks::Keep) << "\n"
                  << "usage: " << text.synopsis << "\n"
                  << "Try 'packsmith " << text.name << " --help' for more.\n";
        return kExitUsage;
    } catch (const std::exception& e) {
        // Messages quote names from files; whatever one forgot is escaped here.
        std::cerr << "packsmith: " << korv::EscapeControls(e.what(), korv::LineBreaks::Keep)
                  << "\n";
        return kExitFailure;
    }
}

std::string GeneralUsage(std::span<const Command> commands) {
    std::string text =
        "usage: packsmith COMMAND [ARGS]...\n"
        "\n"
        "Tools for the operators of a Korvessa update server.\n"
        "\n"
        "Commands:\n";
    size_t width = 0;
    // The widest name sets the column. With "list" and "publish", width is 7 and "list" gets 7 - 4
    // + 2 = 5 spaces, so every summary starts two spaces after the longest name.
    for (const Command& c : commands) width = std::max(width, c.name.size());
    for (const Command& c : commands) {
        text += "  " + std::string(c.name) + std::string(width - c.name.size() + 2, ' ') +
                std::string(c.summary) + "\n";
    }
    text +=
        "\n"
        "'packsmith help COMMAND' or 'packsmith COMMAND --help' describes one command.\n"
        "Exit status: 0 on success, 1 when the work failed, 2 for wrong arguments.\n";
    return text;
}

namespace {

const Command* FindCommand(std::string_view name, std::span<const Command> commands) {
    for (const Command& c : commands) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

int UnknownCommand(std::string_view name) {
    std::cerr << "packsmith: unknown command '" << name << "'\n"
              << "usage: packsmith COMMAND [ARGS]... (see 'packsmith --help')\n";
    return kExitUsage;
}

}  // namespace

int Dispatch(const std::vector<std::string>& args, std::span<const Command> commands) {
    // An empty argument list is a usage error, not a request for help.
    if (args.empty()) {
        std::cerr << "packsmith: no command given\n"
                  << "usage: packsmith COMMAND [ARGS]... (see 'packsmith --help')\n";
        return kExitUsage;
    }
    const std::string& first = args.front();
    if (IsHelpArg(first) || first == "help") {
        // "help X" runs command X as if it had been given --help. "--help X" ignores X and prints
        // the general usage.
        if (first == "help" && args.size() > 1) {
            const Command* c = FindCommand(args[1], commands);
            if (!c) return UnknownCommand(args[1]);
            return c->run({"--help"});
        }
        std::cout << GeneralUsage(commands);
        return kExitOk;
    }
    const Command* c = FindCommand(first, commands);
    if (!c) return UnknownCommand(first);
    // The command name is dropped, so a command sees only its own arguments.
    return c->run(std::vector<std::string>(args.begin() + 1, args.end()));
}

}  // namespace packsmith
