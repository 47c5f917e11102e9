#pragma once
// The network options that configure and update share: retries, mirrors, the
// speed limit and the static-only mode, read into korv::NetworkPolicy.

#include <optional>
#include <string>
#include <vector>

#include "Units/NetworkPolicy.h"
#include "tools/packsmith/Cli.h"

namespace packsmith {

// --retries N, --mirror URL (repeatable), --limit-rate RATE, --no-batch.
std::vector<OptionSpec> NetworkOptions();
// Those and the ones that clear a setting configure keeps: --no-mirrors, --batch.
std::vector<OptionSpec> NetworkOptionsWithClears();

// What the command line says of each setting; nullopt: not given.
struct NetworkFlags {
    std::optional<int> retries;
    std::optional<std::vector<std::string>> mirrors;
    std::optional<int64_t> limitRate;  // 0: no limit ("0" or "none")
    std::optional<bool> noBatch;

    bool Any() const { return retries || mirrors || limitRate || noBatch; }
    // True when every setting is given, so nothing of a stored one is kept.
    bool Complete() const { return retries && mirrors && limitRate && noBatch; }
};

// Reads the options of either list. Throws UsageError for a value the launcher
// would refuse: retries past korv::kMaxRetries, a mirror that is not an http://
// or https:// address ending with "/", a rate curl's --limit-rate would not
// take, --mirror with --no-mirrors, --batch with --no-batch.
NetworkFlags ReadNetworkFlags(const ParsedArgs& args);

// base with what flags give put over it.
korv::NetworkPolicy ApplyNetworkFlags(korv::NetworkPolicy base, const NetworkFlags& flags);

}  // namespace packsmith
