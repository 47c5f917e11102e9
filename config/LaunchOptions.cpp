/*
 * Turns the launcher's argument list into LaunchOptions and back. ParseLaunchOptions looks for the
 * speed limit in either spelling and checks it with ParseRate. Arguments rebuilds the two-argument
 * form with FormatRate for the shortcut.
 */
#include "config/LaunchOptions.h"

#include <string_view>

#include "Units/NetworkPolicy.h"

namespace korv {

LaunchOptions AppLaunchOptions;

namespace {

constexpr std::string_view kLimitRate = "--limit-rate";

[[noreturn]] void BadRate(std::string_view value) {
    throw LaunchOptionsError("The speed limit --limit-rate " + std::string(value) +
                             " is not valid. Give bytes per second, optionally followed by K, "
                             "M or G (for example 500K or 2M).");
}

}  // namespace

std::vector<std::string> LaunchOptions::Arguments() const {
    if (!limitRate) return {};
    return {std::string(kLimitRate), FormatRate(*limitRate)};
}

LaunchOptions ParseLaunchOptions(const std::vector<std::string>& args) {
    LaunchOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        std::string_view value;
        if (arg == kLimitRate) {
            // "--limit-rate" given as the last argument has nothing after it to take as its value.
            if (i + 1 == args.size()) {
                throw LaunchOptionsError(
                    "The option --limit-rate needs a speed limit, for example --limit-rate 2M.");
            }
            // Advancing i here consumes the value, so the loop does not look at it again as an
            // argument of its own.
            value = args[++i];
        } else if (arg.starts_with(kLimitRate) && arg[kLimitRate.size()] == '=') {
            value = arg.substr(kLimitRate.size() + 1);
        } else {
            continue;
        }
        const auto rate = ParseRate(value);
        if (!rate) BadRate(value);
        // A later occurrence overwrites an earlier one: "--limit-rate 1M --limit-rate=2M" leaves
        // 2M's value.
        options.limitRate = *rate;
    }
    return options;
}

}  // namespace korv
