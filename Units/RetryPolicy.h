#pragma once
// Which failed transfers are asked again, and after how long. Pure: the
// transfer client waits and asks.

#include <chrono>
#include <optional>
#include <string_view>

#include "Units/Failure.h"

namespace korv {

using Milliseconds = std::chrono::milliseconds;

inline constexpr Milliseconds kBackoffBase{1000};
inline constexpr Milliseconds kBackoffCap{60'000};

// A status a busy or failing server answers: 408, 429, 500, 502, 503, 504.
bool TransientStatus(long status);

// A failure worth asking again: the connection refused, reset or cut, a
// timeout or stall, or a transient status. Never a body the decoder refused
// (a stream error, a digest mismatch), another status, a local failure or a
// stop.
bool TransientFailure(const Failure& failure);

// Full jitter: uniform over [0, min(cap, base * 2^retry)] (retry 0 before the
// first retry); unit is a number in [0, 1) from the caller's random source.
Milliseconds Backoff(int retry, double unit);

// A Retry-After value, in seconds or as an HTTP date, as a wait from now; up
// to the cap, never negative. Nothing when it cannot be read.
std::optional<Milliseconds> RetryAfter(std::string_view value,
                                       std::chrono::system_clock::time_point now);

// The wait before a retry: the server's Retry-After when it gave one, else
// the backoff.
Milliseconds RetryWait(int retry, double unit, std::optional<Milliseconds> retryAfter);

}  // namespace korv
