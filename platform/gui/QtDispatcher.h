#pragma once
// Runs the process-wide dispatcher's queue from the Qt event loop of the UI
// thread, for as long as the object lives.

#include <memory>

namespace korv::gui {

class QtDispatcher {
  public:
    // On the UI thread, once the QCoreApplication exists: this thread becomes
    // the dispatcher's UI thread.
    QtDispatcher();
    ~QtDispatcher();
    QtDispatcher(const QtDispatcher&) = delete;
    QtDispatcher& operator=(const QtDispatcher&) = delete;

  private:
    struct State;
    static void PostWake(const std::shared_ptr<State>& state);
    std::shared_ptr<State> state_;
};

}  // namespace korv::gui
