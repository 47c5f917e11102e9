#pragma once
// A thread object in the class library's manner: created without running,
// started once, asked to stop by a flag that its body polls, and waited for.
// Derived classes call StopThread() first thing in their destructors, so the
// body never runs against a half-destroyed object.

#include <atomic>
#include <functional>
#include <thread>

namespace korv {

class TThread {
  public:
    TThread() = default;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;
    virtual ~TThread();

    void Start();
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    // The stop request itself, for loops on other threads that look at it.
    const std::atomic<bool>& StopRequest() const { return terminated_; }
    bool Finished() const { return finished_; }
    // On the UI thread this keeps running the UI queue while it waits, so a body
    // blocked in Synchronize can always finish.
    void WaitFor();

  protected:
    virtual void Execute() = 0;
    void Synchronize(std::function<void()> fn);
    // Queued calls still waiting when this object is destroyed are dropped.
    void Queue(std::function<void()> fn);
    void StopThread();

  private:
    void Run();
    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    bool started_ = false;
};

}  // namespace korv
