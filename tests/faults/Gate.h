#pragma once
// Holds the first request that arrives at a scripted server until opened (a
// test opens it when it ends early). Later ones pass: a second job that wrongly
// went online fails at once instead of waiting too.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace korv::test {

class Gate {
  public:
    void HoldFirst() {
        std::unique_lock lock(mutex_);
        if (std::exchange(held_, true)) return;
        opened_.wait_for(lock, std::chrono::seconds(120), [this] { return open_; });
    }
    void Open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    // Whether a request is held or was.
    bool Held() {
        std::lock_guard lock(mutex_);
        return held_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool held_ = false;
    bool open_ = false;
};

}  // namespace korv::test
