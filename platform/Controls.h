#pragma once
// What the update job knows of the window's controls. The Qt widgets implement
// these, the headless tool prints them, tests record them. All of them are only
// ever touched on the UI thread.

#include <cstdint>

#include "Text.h"

namespace korv {

class ILabel {
  public:
    virtual ~ILabel() = default;
    virtual void SetCaption(const UnicodeString& caption) = 0;
    virtual UnicodeString Caption() const = 0;
    virtual void SetTag(int tag) = 0;
    virtual int Tag() const = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual bool Visible() const = 0;
    // A longer explanation shown on request (the window: a tooltip); the
    // headless tool and the tests have none.
    virtual void SetHint(const UnicodeString&) {}
};

class IProgressBar {
  public:
    virtual ~IProgressBar() = default;
    virtual void SetMax(int64_t max) = 0;
    virtual int64_t Max() const = 0;
    virtual void SetPosition(int64_t position) = 0;
    virtual int64_t Position() const = 0;
};

class IButton {
  public:
    virtual ~IButton() = default;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool Enabled() const = 0;
};

enum TaskbarState {
    TBPF_NOPROGRESS = 0,
    TBPF_INDETERMINATE = 1,
    TBPF_NORMAL = 2,
    TBPF_ERROR = 4,
    TBPF_PAUSED = 8
};

// The taskbar button of the application's main window.
class ITaskbar {
  public:
    virtual ~ITaskbar() = default;
    virtual void SetProgressState(TaskbarState state) = 0;
    virtual void SetProgressValue(uint64_t completed, uint64_t total) = 0;
};

}  // namespace korv
