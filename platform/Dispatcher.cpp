/*
 * Hands calls from worker threads to the UI thread through one queue under a single mutex. Queue
 * and Synchronize append a Call, bump the wake count and call the wake hook outside the lock. The
 * UI thread drains the queue in ProcessQueue, either directly or from RunUntil. A synchronous
 * caller then waits on the condition variable until ProcessQueue marks its state done.
 */
#include "Dispatcher.h"

namespace korv {

Dispatcher& Dispatcher::Instance() {
    static Dispatcher instance;
    return instance;
}

Dispatcher::Dispatcher() : uiThread_(std::this_thread::get_id()) {}

void Dispatcher::SetUiThread(std::thread::id id) {
    std::lock_guard lock(mutex_);
    uiThread_ = id;
}

bool Dispatcher::IsUiThread() const {
    std::lock_guard lock(mutex_);
    return uiThread_ == std::this_thread::get_id();
}

void Dispatcher::SetWakeHook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    wakeHook_ = std::move(hook);
}

void Dispatcher::SetWaitHook(std::function<void()> wait) {
    std::lock_guard lock(mutex_);
    waitHook_ = std::move(wait);
}

void Dispatcher::Synchronize(std::function<void()> fn) {
    // Otherwise the UI thread would wait for a call that only it can run.
    if (IsUiThread()) {
        fn();
        return;
    }
    auto state = std::make_shared<SyncState>();
    std::function<void()> hook;
    {
        std::unique_lock lock(mutex_);
        queue_.push_back({nullptr, std::move(fn), state});
        ++wakes_;
        hook = wakeHook_;
    }
    // Hooks run outside the lock so they may call back into the dispatcher, whose mutex is not
    // recursive.
    changed_.notify_all();
    if (hook) hook();
    std::unique_lock lock(mutex_);
    // ProcessQueue sets done under this mutex before it notifies, so the wake cannot fall between
    // the check and the wait.
    changed_.wait(lock, [&] { return state->done; });
    if (state->error) std::rethrow_exception(state->error);
}

void Dispatcher::Queue(const void* owner, std::function<void()> fn) {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({owner, std::move(fn), nullptr});
        ++wakes_;
        hook = wakeHook_;
    }
    changed_.notify_all();
    if (hook) hook();
}

void Dispatcher::RemoveQueued(const void* owner) {
    std::unique_lock lock(mutex_);
    // Synchronous calls are kept: a thread waits on each, and dropping one would leave it waiting
    // forever.
    std::erase_if(queue_, [&](const Call& c) { return c.owner == owner && !c.sync; });
    // On the UI thread, a running call of this owner can only be the caller itself, so waiting
    // would never end.
    if (uiThread_ != std::this_thread::get_id()) {
        changed_.wait(lock, [&] { return running_ != owner; });
    }
}

bool Dispatcher::ProcessQueue() {
    bool ran = false;
    for (;;) {
        Call call;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) break;
            call = std::move(queue_.front());
            queue_.pop_front();
            running_ = call.owner;
        }
        ran = true;
        std::exception_ptr error;
        try {
            call.fn();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            running_ = nullptr;
            if (call.sync) {
                call.sync->done = true;
                call.sync->error = error;
            }
        }
        changed_.notify_all();
        // A queued call has nobody to hand its error to; drop it like the class
        // library does for asynchronous calls whose owner is gone.
    }
    return ran;
}

void Dispatcher::RunUntil(const std::function<bool()>& done) {
    for (;;) {
        unsigned long long seen;
        std::function<void()> wait;
        {
            std::lock_guard lock(mutex_);
            // The count is read before the queue runs, so a Wake during done() still ends the
            // wait: seen is 5, the Wake makes it 6, and the wait returns at once.
            seen = wakes_;
            wait = waitHook_;
        }
        ProcessQueue();
        if (done()) return;
        if (wait) {
            wait();
            continue;
        }
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return wakes_ != seen || !queue_.empty(); });
    }
}

void Dispatcher::Wake() {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        ++wakes_;
        hook = wakeHook_;
    }
    changed_.notify_all();
    if (hook) hook();
}

}  // namespace korv
