/*
 * Runs a sampling thread from the constructor until the destructor sets done_ under the mutex,
 * wakes the thread and joins it. Each wake reads received_ and keeps an elapsed-milliseconds and
 * bytes pair in memory. The file is written only after the loop ends, on the sampling thread.
 */
#include "RateTrace.h"

#include <chrono>
#include <fstream>
#include <optional>
#include <vector>

namespace korv {

RateTrace::RateTrace(const std::filesystem::path& file, std::function<int64_t()> received)
    : received_(std::move(received)), thread_([this, file] { Run(file); }) {}

RateTrace::~RateTrace() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void RateTrace::Run(const std::filesystem::path& file) {
    using Clock = std::chrono::steady_clock;
    std::vector<std::pair<int64_t, int64_t>> samples;
    std::optional<Clock::time_point> start;
    auto next = Clock::now();
    std::unique_lock lock(mutex_);
    for (bool last = false; !last;) {
        // Deadlines step from the first one rather than from each wake, so late wakes do not make
        // the period drift.
        next += std::chrono::milliseconds(100);
        // True once done_ is set, which still lets this pass take the final sample before the loop
        // exits.
        last = wake_.wait_until(lock, next, [this] { return done_; });
        const int64_t bytes = received_();
        // The clock starts with the first body byte.
        if (bytes == 0 && !start) continue;
        // The first nonzero sample is timed from itself, so the file starts near 0 ms.
        if (!start) start = Clock::now();
        samples.emplace_back(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *start).count(),
            bytes);
    }
    // Written at the end: a file write while sampling would disturb the timing.
    std::ofstream out(file, std::ios::trunc);
    for (const auto& [ms, bytes] : samples) out << ms << ' ' << bytes << '\n';
}

}  // namespace korv
