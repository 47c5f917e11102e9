#pragma once
// The process-wide queue of calls for the UI thread. Worker threads hand calls to
// it; the UI thread runs them from its event loop (Qt) or from a plain loop
// (headless tools and tests).

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace korv {

class Dispatcher {
  public:
    static Dispatcher& Instance();

    // The UI thread is the one that first asked for the instance, unless set here.
    void SetUiThread(std::thread::id id);
    bool IsUiThread() const;

    // Called (from any thread) whenever calls are waiting; the Qt layer uses it
    // to make its event loop run ProcessQueue.
    void SetWakeHook(std::function<void()> hook);
    // Replaces RunUntil's plain wait: the Qt layer waits in its event loop, so
    // windows (a message box a worker waits on) stay alive while the UI thread
    // waits for a thread. It must return once a wake has come.
    void SetWaitHook(std::function<void()> wait);

    // Runs fn on the UI thread and waits for it; an exception travels back.
    // On the UI thread itself fn runs at once.
    void Synchronize(std::function<void()> fn);
    // Puts fn in the queue and returns at once.
    void Queue(const void* owner, std::function<void()> fn);
    // Drops the owner's queued calls and waits for one of them that is running.
    void RemoveQueued(const void* owner);

    // UI thread: runs every waiting call; true if any ran.
    bool ProcessQueue();
    // UI thread: runs calls as they come until done() holds. done() is checked
    // after every Wake().
    void RunUntil(const std::function<bool()>& done);
    void Wake();

  private:
    Dispatcher();
    struct Call {
        const void* owner = nullptr;
        std::function<void()> fn;
        // Synchronous calls only.
        std::shared_ptr<struct SyncState> sync;
    };

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Call> queue_;
    std::thread::id uiThread_;
    std::function<void()> wakeHook_;
    std::function<void()> waitHook_;
    const void* running_ = nullptr;
    unsigned long long wakes_ = 0;
};

struct SyncState {
    bool done = false;
    std::exception_ptr error;
};

}  // namespace korv
