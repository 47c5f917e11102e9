#pragma once
// Message boxes as MessageBoxW boxes without an owner window. A box asked for
// by a worker thread is shown by that thread, in MessageBoxW's own loop: it
// holds only that thread, as the launcher's per-file boxes always did, while
// the windows and the UI thread go on (a UI thread that waits for the worker
// keeps its messages running).

#include "platform/Dialogs.h"

namespace korv::win32 {

class Win32MessageSink : public MessageSink {
  public:
    // The standard exception display's caption: the application's title, as
    // the window shows it.
    explicit Win32MessageSink(UnicodeString applicationTitle = u"Korvessa");
    int Show(const UnicodeString& text, const UnicodeString& caption, unsigned flags) override;
    // Error icon, the application's title as caption.
    void ShowException(const UnicodeString& message) override;

  private:
    UnicodeString title_;
};

}  // namespace korv::win32
