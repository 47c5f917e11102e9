#include "QtDispatcher.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <mutex>
#include <thread>

#include "platform/Dispatcher.h"

namespace korv::gui {

// Shared with the hooks: a worker may still hold a copy of the wake hook after
// the object is gone.
struct QtDispatcher::State {
    std::mutex mutex;
    QObject* receiver = nullptr;  // on the UI thread; null once uninstalled
    bool pending = false;         // a wake is posted and has not run yet
};

void QtDispatcher::PostWake(const std::shared_ptr<State>& state) {
    std::lock_guard lock(state->mutex);
    // One posted event serves any number of wakes before it runs.
    if (!state->receiver || state->pending) return;
    state->pending = true;
    QMetaObject::invokeMethod(
        state->receiver,
        [state] {
            {
                std::lock_guard inner(state->mutex);
                state->pending = false;
            }
            Dispatcher::Instance().ProcessQueue();
        },
        Qt::QueuedConnection);
}

QtDispatcher::QtDispatcher() : state_(std::make_shared<State>()) {
    state_->receiver = new QObject;
    auto& dispatcher = Dispatcher::Instance();
    dispatcher.SetUiThread(std::this_thread::get_id());
    dispatcher.SetWakeHook([state = state_] { PostWake(state); });
    dispatcher.SetWaitHook([] { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); });
    // Calls queued before the hook was there.
    PostWake(state_);
}

QtDispatcher::~QtDispatcher() {
    auto& dispatcher = Dispatcher::Instance();
    dispatcher.SetWakeHook(nullptr);
    dispatcher.SetWaitHook(nullptr);
    QObject* receiver = nullptr;
    {
        std::lock_guard lock(state_->mutex);
        receiver = state_->receiver;
        state_->receiver = nullptr;
    }
    delete receiver;  // with it goes a wake still posted
}

}  // namespace korv::gui
