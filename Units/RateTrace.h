#pragma once
// A measuring hook for the benchmarks: while a job downloads, the bytes its
// transfers have received so far, sampled every 100 ms into a text file, one
// "MILLISECONDS BYTES" line each, from the first body byte on.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace korv {

class RateTrace {
  public:
    // received may be called from the sampling thread at any time.
    RateTrace(const std::filesystem::path& file, std::function<int64_t()> received);
    // Takes a last sample and closes the file.
    ~RateTrace();
    RateTrace(const RateTrace&) = delete;
    RateTrace& operator=(const RateTrace&) = delete;

  private:
    void Run(const std::filesystem::path& file);

    std::function<int64_t()> received_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace korv
