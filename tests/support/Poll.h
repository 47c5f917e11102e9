#pragma once
// Bounded waits of the tests that watch other processes.

#include <chrono>
#include <thread>

namespace korv::test {

// Polls until done() or the timeout; true when done() came true.
template <typename Done>
bool WaitUntil(std::chrono::milliseconds timeout, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

}  // namespace korv::test
