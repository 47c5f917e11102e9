#pragma once
// Message boxes without an owner window and the application's standard
// exception display. Where they go is decided by the installed sink: the GUI
// sink shows real boxes, the console sink prints "caption: text", the recording
// sink lets tests see every call.

#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "Text.h"

namespace korv {

// The values are the Windows API's; where <windows.h> came first, its own
// macros of the same names stand for them.
#ifndef MB_OK
enum : unsigned {
    MB_OK = 0x00,
    MB_ICONERROR = 0x10,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};
constexpr int IDOK = 1;
#endif

class MessageSink {
  public:
    virtual ~MessageSink() = default;
    // May be called from any thread; returns the button pressed.
    virtual int Show(const UnicodeString& text, const UnicodeString& caption, unsigned flags) = 0;
    virtual void ShowException(const UnicodeString& message) = 0;
};

// Installs a sink for the whole process and returns the one it replaces.
std::shared_ptr<MessageSink> SetMessageSink(std::shared_ptr<MessageSink> sink);

int MessageBox(const UnicodeString& text, const UnicodeString& caption, unsigned flags);

// The standard exception display: the message of the exception, nothing more.
void ShowException(const std::exception& error);
void ShowException(std::exception_ptr error);

class ConsoleMessageSink : public MessageSink {
  public:
    int Show(const UnicodeString& text, const UnicodeString& caption, unsigned flags) override;
    void ShowException(const UnicodeString& message) override;
};

class RecordingMessageSink : public MessageSink {
  public:
    struct Call {
        UnicodeString text;
        UnicodeString caption;
        unsigned flags = 0;
        bool exception = false;
    };
    int Show(const UnicodeString& text, const UnicodeString& caption, unsigned flags) override;
    void ShowException(const UnicodeString& message) override;
    std::vector<Call> Calls() const;
    void Clear();

  private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

}  // namespace korv
