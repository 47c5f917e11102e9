#include "RateLimiter.h"

#include <algorithm>
#include <thread>

namespace korv {

namespace {

constexpr std::chrono::nanoseconds kStep = std::chrono::milliseconds(100);

std::chrono::nanoseconds SteadyNow() {
    return std::chrono::steady_clock::now().time_since_epoch();
}

}  // namespace

RateLimiter::RateLimiter(int64_t bytesPerSecond, Clock clock, Sleep sleep)
    : rate_(std::max<int64_t>(1, bytesPerSecond)),
      // A quarter second let the first full second after a pause carry 1.35 x
      // the rate (bench row ratelimit, 2M); an eighth keeps it under 1.25 x.
      capacity_(std::max<int64_t>(1, rate_ / 8)),
      clock_(clock ? std::move(clock) : Clock(&SteadyNow)),
      sleep_(sleep ? std::move(sleep)
                   : Sleep([](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); })),
      last_(clock_()) {
    // A job starts with a full bucket: its first eighth of a second is not held.
    tokens_ = static_cast<double>(capacity_);
}

void RateLimiter::Refill() {
    const std::chrono::nanoseconds now = clock_();
    const auto elapsed = std::max<int64_t>(0, (now - last_).count());
    last_ = now;
    tokens_ = std::min(static_cast<double>(capacity_),
                       tokens_ + static_cast<double>(elapsed) * 1e-9 * static_cast<double>(rate_));
}

void RateLimiter::Take(size_t n, const std::atomic<bool>* stop) {
    Refill();
    tokens_ -= static_cast<double>(n);
    taken_.fetch_add(static_cast<int64_t>(n), std::memory_order_relaxed);
    while (tokens_ < 0 && !(stop && stop->load())) {
        const auto owed = std::chrono::nanoseconds(
            static_cast<int64_t>(-tokens_ / static_cast<double>(rate_) * 1e9) + 1);
        sleep_(std::min(owed, kStep));
        Refill();
    }
}

}  // namespace korv
