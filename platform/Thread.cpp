/*
 * Runs a thread object's Execute on its own std::thread, started at most once, and ties its end to
 * the process-wide dispatcher. Finishing wakes the UI queue, waiting on the UI thread keeps that
 * queue running, and stopping drops this object's queued calls.
 */
#include "Thread.h"

#include "Dialogs.h"
#include "Dispatcher.h"

namespace korv {

TThread::~TThread() {
    StopThread();
    Dispatcher::Instance().RemoveQueued(this);
}

void TThread::Start() {
    if (started_) return;
    started_ = true;
    thread_ = std::thread([this] { Run(); });
}

void TThread::Run() {
    try {
        Execute();
    } catch (...) {
        ShowException(std::current_exception());
    }
    // Set only after any exception has been shown, so the RunUntil in WaitFor ends whether Execute
    // returned or threw.
    finished_ = true;
    Dispatcher::Instance().Wake();
}

void TThread::WaitFor() {
    if (!started_) return;
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        auto& dispatcher = Dispatcher::Instance();
        if (dispatcher.IsUiThread()) dispatcher.RunUntil([this] { return finished_.load(); });
        thread_.join();
    }
}

void TThread::StopThread() {
    Terminate();
    WaitFor();
    Dispatcher::Instance().RemoveQueued(this);
}

void TThread::Synchronize(std::function<void()> fn) {
    Dispatcher::Instance().Synchronize(std::move(fn));
}

void TThread::Queue(std::function<void()> fn) {
    Dispatcher::Instance().Queue(this, std::move(fn));
}

}  // namespace korv
