/*
 * Defines the network options and turns their parsed values into NetworkFlags, whose optional
 * fields record only what was given. ApplyNetworkFlags then lays those fields over a stored
 * korv::NetworkPolicy, so a field left unset keeps its stored value. The order is: parse the
 * arguments with one of the option lists, call ReadNetworkFlags, then call ApplyNetworkFlags.
 */
#include "tools/packsmith/NetworkFlags.h"

#include "config/NetworkRecord.h"

namespace packsmith {

std::vector<OptionSpec> NetworkOptions() {
    return {{"--retries", true}, {"--mirror", true, true}, {"--limit-rate", true}, {"--no-batch"}};
}

std::vector<OptionSpec> NetworkOptionsWithClears() {
    std::vector<OptionSpec> options = NetworkOptions();
    options.push_back({"--no-mirrors"});
    options.push_back({"--batch"});
    return options;
}

NetworkFlags ReadNetworkFlags(const ParsedArgs& args) {
    NetworkFlags flags;
    if (args.Has("--retries")) {
        flags.retries = static_cast<int>(
            args.Number("--retries", 0, 0, korv::kMaxRetries,
                        "a whole number from 0 to " + std::to_string(korv::kMaxRetries)));
    }
    if (args.Has("--mirror") && args.Has("--no-mirrors")) {
        throw UsageError("--mirror and --no-mirrors exclude each other");
    }
    if (args.Has("--mirror")) {
        flags.mirrors = args.Values("--mirror");
        for (const std::string& mirror : *flags.mirrors) {
            if (!korv::IsMirrorAddress(mirror)) {
                throw UsageError(
                    "--mirror needs an http:// or https:// address ending with \"/\", not '" +
                    mirror + "'");
            }
        }
    } else if (args.Has("--no-mirrors")) {
        // --no-mirrors gives an engaged but empty list. ApplyNetworkFlags copies it over the
        // stored mirrors, which clears them, whereas nullopt would keep them.
        flags.mirrors.emplace();
    }
    if (args.Has("--limit-rate")) {
        const std::string text = args.Value("--limit-rate");
        if (text == "0" || text == "none") {
            // "0" and "none" are stored as an engaged 0. That value overrides a stored limit
            // instead of leaving it in place.
            flags.limitRate = 0;
        } else if (const auto rate = korv::ParseRate(text)) {
            flags.limitRate = *rate;
        } else {
            throw UsageError(
                "--limit-rate needs bytes per second, optionally with K, M or G (2M = 2097152), "
                "or 0 or none for no limit, not '" +
                text + "'");
        }
    }
    if (args.Has("--batch") && args.Has("--no-batch")) {
        throw UsageError("--batch and --no-batch exclude each other");
    }
    if (args.Has("--no-batch")) flags.noBatch = true;
    // The pair was refused together above, so at most one of these two lines assigns. An engaged
    // false from --batch clears a stored static-only setting.
    if (args.Has("--batch")) flags.noBatch = false;
    return flags;
}

korv::NetworkPolicy ApplyNetworkFlags(korv::NetworkPolicy base, const NetworkFlags& flags) {
    if (flags.retries) base.retries = *flags.retries;
    // Each setting is replaced whole, not merged, so two --mirror values replace every stored
    // mirror.
    if (flags.mirrors) base.mirrors = *flags.mirrors;
    if (flags.limitRate) base.limitRate = *flags.limitRate;
    if (flags.noBatch) base.noBatch = *flags.noBatch;
    return base;
}

}  // namespace packsmith
