#pragma once
// One token bucket over every transfer of a job: compressed body bytes as they
// arrive, at most the rate per second. The bucket holds an eighth of a second
// of the rate at most, so a quiet period (a file being checked, a retry's
// wait) gives no burst afterwards.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace korv {

class RateLimiter {
  public:
    using Clock = std::function<std::chrono::nanoseconds()>;  // monotonic
    using Sleep = std::function<void(std::chrono::nanoseconds)>;

    // bytesPerSecond > 0. clock and sleep default to the system's.
    explicit RateLimiter(int64_t bytesPerSecond, Clock clock = {}, Sleep sleep = {});

    // Takes n bytes' worth, sleeping while the bucket is short, in steps of at
    // most 100 ms that notice *stop: a stopped job is not held. A chunk larger
    // than the bucket is taken on credit and paid for by the wait.
    void Take(size_t n, const std::atomic<bool>* stop);
    // The bytes taken so far (a bench samples it).
    int64_t Taken() const { return taken_.load(std::memory_order_relaxed); }
    int64_t Rate() const { return rate_; }

  private:
    void Refill();

    int64_t rate_;
    int64_t capacity_;  // an eighth of a second of the rate
    Clock clock_;
    Sleep sleep_;
    double tokens_ = 0;  // negative while a chunk taken on credit is paid for
    std::chrono::nanoseconds last_{};
    std::atomic<int64_t> taken_{0};
};

}  // namespace korv
