#pragma once
// How a job's transfers behave on a network that fails or must be shared:
// retries, mirrors, a speed limit and the static-only server mode. The default
// record changes nothing: one attempt per request, the primary address only,
// no limit, download.php batches.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korv {

struct NetworkPolicy {
    // Further attempts per request after a transient failure; 0: none.
    int retries = 0;
    // Addresses tried after the primary one, each ending with "/".
    std::vector<std::string> mirrors;
    // Compressed body bytes per second over every transfer of a job; 0: none.
    int64_t limitRate = 0;
    // Small files by single GETs of "<path>.bz2?<md5>" instead of download.php.
    bool noBatch = false;

    bool operator==(const NetworkPolicy&) const = default;
};

inline constexpr int kMaxRetries = 100;

// A rate as curl's --limit-rate takes it: a whole number of bytes per second,
// optionally followed by K, M or G (either case; 1024-based, so "2M" is
// 2,097,152). nullopt for anything else, zero, or past 2^53.
std::optional<int64_t> ParseRate(std::string_view text);
// The shortest text ParseRate reads back as the same rate ("2M", "1536K", "100").
std::string FormatRate(int64_t bytesPerSecond);

}  // namespace korv
