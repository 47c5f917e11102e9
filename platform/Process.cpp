/*
 * Provides the portable process calls: a normal exit, the executable's folder, a counter in
 * steady_clock nanoseconds (hence a frequency of 1e9) and a terminate request. The request's flag
 * is atomic, and its handler is guarded by a mutex.
 */
#include "Process.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>

namespace korv {

void NormalExit(int code) {
    std::exit(code);
}

std::filesystem::path ExecutableFolder() {
    const auto path = ExecutablePath();
    return path.empty() ? path : path.parent_path() / "";
}

int64_t QueryPerformanceCounter() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t QueryPerformanceFrequency() {
    return 1'000'000'000;
}

namespace {
std::mutex terminateMutex;
std::function<void()> terminateHandler;
std::atomic<bool> terminateRequested{false};
}  // namespace

void SetTerminateHandler(std::function<void()> handler) {
    std::lock_guard lock(terminateMutex);
    terminateHandler = std::move(handler);
}

void RequestTerminate() {
    terminateRequested = true;
    std::function<void()> handler;
    {
        std::lock_guard lock(terminateMutex);
        // The handler is copied under the lock and called outside it, so the handler may call
        // SetTerminateHandler without a deadlock.
        handler = terminateHandler;
    }
    if (handler) handler();
}

bool TerminateRequested() {
    return terminateRequested;
}

}  // namespace korv
