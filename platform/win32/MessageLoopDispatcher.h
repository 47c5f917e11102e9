#pragma once
// The process-wide UI dispatcher (platform/Dispatcher.h) run by the Win32
// message loop of the UI thread. Wakes are messages to a hidden message-only
// window, so they are served by any loop that runs on the UI thread, a modal
// one (a message box, a window being moved) included. A wait of the UI thread
// for another thread (TThread::WaitFor) keeps handling the thread's messages,
// so its windows stay alive meanwhile.

namespace korv::win32 {

// On the UI thread, before the first window: this thread becomes the
// dispatcher's UI thread. Calls queued before it run in the first loop.
void InstallMessageLoopDispatcher();
// Gives the dispatcher its plain loop back (tests).
void RemoveMessageLoopDispatcher();

// Handles this thread's messages, the dispatcher's calls with them, until
// WM_QUIT; returns its exit code.
int RunMessageLoop();

}  // namespace korv::win32
