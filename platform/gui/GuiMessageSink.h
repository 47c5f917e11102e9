#pragma once
// Message boxes as Qt boxes. On the UI thread a box is modal; from any other
// thread it is a non-modal box on the UI thread while the caller waits, so the
// windows keep working meanwhile. The UI thread must be running a Qt event loop
// with a QtDispatcher installed (TThread::WaitFor also serves it).

#include "platform/Dialogs.h"

namespace korv::gui {

class GuiMessageSink : public MessageSink {
  public:
    int Show(const UnicodeString& text, const UnicodeString& caption, unsigned flags) override;
    // Error icon, the application's display name as caption.
    void ShowException(const UnicodeString& message) override;
};

}  // namespace korv::gui
