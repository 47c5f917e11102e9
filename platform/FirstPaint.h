#pragma once
// A measuring hook for the benchmarks: with KORV_EXIT_AFTER_FIRST_PAINT=1 in
// its environment a program reports how long its windows took to appear and
// ends there, so that a whole-process timing is start-up to first frame. The
// window systems' halves tell this watch when each window's first paint ended.

#include <chrono>
#include <cstddef>
#include <functional>
#include <set>

namespace korv {

// True when the environment holds KORV_EXIT_AFTER_FIRST_PAINT=1.
bool ExitAfterFirstPaintRequested();

// Writes "first paint: N ms" to stderr (when there is one) and ends the
// process with exit code 0 at once, whatever else runs.
[[noreturn]] void ReportFirstPaintAndExit(long long milliseconds);

// Waits for the first paint of a number of windows; once the last of them has
// ended it, calls done once with the milliseconds since start. The default
// done is ReportFirstPaintAndExit.
class FirstPaintWatch {
  public:
    FirstPaintWatch(std::chrono::steady_clock::time_point start, std::size_t windows,
                    std::function<void(long long milliseconds)> done = nullptr);

    // A window's paint has ended; a window's later paints count for nothing.
    void Painted(const void* window);
    bool Done() const { return done_ == nullptr; }

  private:
    std::chrono::steady_clock::time_point start_;
    std::size_t windows_;
    std::set<const void*> painted_;
    std::function<void(long long)> done_;
};

}  // namespace korv
