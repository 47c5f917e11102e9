/*
 * Routes the program's message boxes and exception displays to one process-wide sink, which is a
 * console printer until SetMessageSink installs another. Each call copies the shared pointer under
 * the mutex and then calls the sink outside it. A sink replaced meanwhile therefore lives until
 * that call returns, and a slow box never holds up SetMessageSink. The recording sink keeps its
 * own lock and hands tests copies of what it got.
 */
#include "Dialogs.h"

#include <cstdio>
#include <string>

#include "Console.h"
#include "Exception.h"

namespace korv {

namespace {

std::mutex& SinkMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<MessageSink>& CurrentSink() {
    static std::shared_ptr<MessageSink> sink = std::make_shared<ConsoleMessageSink>();
    return sink;
}

// Returning a copy rather than a reference keeps the sink alive for the whole call after the lock
// is released.
std::shared_ptr<MessageSink> Sink() {
    std::lock_guard lock(SinkMutex());
    return CurrentSink();
}

}  // namespace

void AssertionFailed(const char* expression, const char* file, int line) {
    throw EAssertionFailed(std::string("Assertion failed: ") + expression + " (" + file +
                           ", line " + std::to_string(line) + ")");
}

std::shared_ptr<MessageSink> SetMessageSink(std::shared_ptr<MessageSink> sink) {
    std::lock_guard lock(SinkMutex());
    auto previous = CurrentSink();
    CurrentSink() = std::move(sink);
    return previous;
}

int MessageBox(const UnicodeString& text, const UnicodeString& caption, unsigned flags) {
    return Sink()->Show(text, caption, flags);
}

void ShowException(const std::exception& error) {
    Sink()->ShowException(U(error.what()));
}

void ShowException(std::exception_ptr error) {
    try {
        // Rethrowing recovers the exception's type; anything not derived from std::exception shows
        // an empty message.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        Sink()->ShowException(UnicodeString());
    }
}

int ConsoleMessageSink::Show(const UnicodeString& text, const UnicodeString& caption, unsigned) {
    // Box texts often come from a server (file names, error pages): printed as
    // they are, they could drive the terminal.
    const std::string line =
        EscapeControls(caption) + ": " + EscapeControls(text, LineBreaks::Keep) + "\n";
    WriteText(stderr, line);
    std::fflush(stderr);
    // Every box answers OK, whatever buttons the flags ask for.
    return IDOK;
}

void ConsoleMessageSink::ShowException(const UnicodeString& message) {
    Show(message, u"Error", MB_ICONERROR);
}

int RecordingMessageSink::Show(const UnicodeString& text, const UnicodeString& caption,
                               unsigned flags) {
    std::lock_guard lock(mutex_);
    calls_.push_back({text, caption, flags, false});
    return IDOK;
}

void RecordingMessageSink::ShowException(const UnicodeString& message) {
    std::lock_guard lock(mutex_);
    // The empty caption and the exception flag tell these records apart from Show calls.
    calls_.push_back({message, UnicodeString(), MB_ICONERROR, true});
}

std::vector<RecordingMessageSink::Call> RecordingMessageSink::Calls() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, so a test can read it while workers still add calls.
    return calls_;
}

void RecordingMessageSink::Clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

}  // namespace korv
