/*
 * Reads and writes transfer rates in curl's K/M/G form. ParseRate strips at most one unit suffix
 * and reads plain decimal digits. FormatRate picks the largest unit that divides the rate exactly.
 */
#include "Units/NetworkPolicy.h"

namespace korv {

namespace {
constexpr int64_t kRateLimit = int64_t{1} << 53;
}

std::optional<int64_t> ParseRate(std::string_view text) {
    int64_t unit = 1;
    if (!text.empty()) {
        switch (text.back()) {
            case 'k':
            case 'K':
                unit = 1024;
                break;
            case 'm':
            case 'M':
                unit = 1024 * 1024;
                break;
            case 'g':
            case 'G':
                unit = 1024 * 1024 * 1024;
                break;
            default:
                break;
        }
        if (unit != 1) text.remove_suffix(1);
    }
    // Sixteen digits at most keep value * 10 inside int64_t before the limit is checked.
    if (text.empty() || text.size() > 16) return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // Dividing the limit by the unit cannot overflow: "8388608G" is exactly 2^53 and passes, while
    // "8388609G" fails.
    if (value == 0 || value > kRateLimit / unit) return std::nullopt;
    return value * unit;
}

std::string FormatRate(int64_t bytesPerSecond) {
    static constexpr struct {
        int64_t unit;
        char suffix;
    } kUnits[] = {{1024 * 1024 * 1024, 'G'}, {1024 * 1024, 'M'}, {1024, 'K'}};
    for (const auto& u : kUnits) {
        // 1572864 is 1.5 M, which is not whole, so it falls through to "1536K".
        if (bytesPerSecond >= u.unit && bytesPerSecond % u.unit == 0) {
            return std::to_string(bytesPerSecond / u.unit) + u.suffix;
        }
    }
    return std::to_string(bytesPerSecond);
}

}  // namespace korv
