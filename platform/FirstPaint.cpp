/*
 * Reads the benchmark switch from the environment and counts the distinct windows whose first
 * paint has ended, calling done once when enough have.
 */
#include "platform/FirstPaint.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/Process.h"

namespace korv {

bool ExitAfterFirstPaintRequested() {
    const char* value = std::getenv("KORV_EXIT_AFTER_FIRST_PAINT");
    // Only exactly "1" turns it on; "true" or "01" do not.
    return value && std::strcmp(value, "1") == 0;
}

void ReportFirstPaintAndExit(long long milliseconds) {
    std::fprintf(stderr, "first paint: %lld ms\n", milliseconds);
    std::fflush(stderr);
    ExitProcess(0);
}

FirstPaintWatch::FirstPaintWatch(std::chrono::steady_clock::time_point start, std::size_t windows,
                                 std::function<void(long long)> done)
    : start_(start), windows_(windows), done_(done ? std::move(done) : ReportFirstPaintAndExit) {}

void FirstPaintWatch::Painted(const void* window) {
    // Returns if done has already run, if the window was seen before, or if fewer distinct windows
    // than asked have painted. With windows 0, the first paint finishes.
    if (!done_ || !painted_.insert(window).second || painted_.size() < windows_) return;
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    // Cleared first: done may end the process or start another paint.
    auto done = std::move(done_);
    done_ = nullptr;
    done(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace korv
