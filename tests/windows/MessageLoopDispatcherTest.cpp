// The UI dispatcher on the Win32 message loop: calls from workers run on the
// UI thread from the loop, queued calls can be taken back, and a wait of the
// UI thread keeps serving the thread's windows.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/Dispatcher.h"
#include "platform/win32/MessageLoopDispatcher.h"

namespace korv::test {
namespace {

// A loop that never ends would hold the test program: past this the worker
// ends it with a code no case expects.
constexpr DWORD kGiveUpMs = 60000;
constexpr int kGaveUp = -99;

class MessageLoopDispatcher : public ::testing::Test {
  protected:
    void SetUp() override {
        win32::InstallMessageLoopDispatcher();
        uiThread_ = ::GetCurrentThreadId();
    }
    void TearDown() override {
        if (watchdog_.joinable()) {
            done_ = true;
            watchdog_.join();
        }
        win32::RemoveMessageLoopDispatcher();
        Dispatcher::Instance().ProcessQueue();
    }

    // Ends the UI thread's loop with kGaveUp if the case has not ended it.
    void GiveUpLater() {
        watchdog_ = std::thread([this] {
            for (DWORD waited = 0; waited < kGiveUpMs && !done_; waited += 50) ::Sleep(50);
            if (!done_) ::PostThreadMessageW(uiThread_, WM_QUIT, static_cast<WPARAM>(kGaveUp), 0);
        });
    }

    // Joins a worker that may still wait for the UI thread (the loop ended
    // early): its calls are served meanwhile, so a fault fails the case
    // instead of holding it.
    static void JoinServing(std::thread& worker, const std::atomic<bool>& finished) {
        while (!finished) {
            Dispatcher::Instance().ProcessQueue();
            ::Sleep(1);
        }
        worker.join();
    }

    DWORD uiThread_ = 0;
    std::atomic<bool> done_{false};
    std::thread watchdog_;
};

TEST_F(MessageLoopDispatcher, SynchronizeRunsOnTheUiThreadAndCarriesErrorsBack) {
    GiveUpLater();
    std::atomic<DWORD> ranOn{0};
    bool errorCameBack = false;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        Dispatcher::Instance().Synchronize([&] { ranOn = ::GetCurrentThreadId(); });
        try {
            Dispatcher::Instance().Synchronize([] { throw std::runtime_error("from the UI"); });
        } catch (const std::runtime_error& e) {
            errorCameBack = std::string(e.what()) == "from the UI";
        }
        Dispatcher::Instance().Synchronize([] { ::PostQuitMessage(7); });
        finished = true;
    });
    EXPECT_EQ(win32::RunMessageLoop(), 7);
    JoinServing(worker, finished);
    EXPECT_EQ(ranOn, uiThread_);
    EXPECT_TRUE(errorCameBack);
}

TEST_F(MessageLoopDispatcher, QueuedCallsRunUnlessTakenBack) {
    GiveUpLater();
    int owners[2];
    bool droppedRan = false;
    bool keptRan = false;
    // Queued before the loop runs: the wake waits in the thread's queue.
    Dispatcher::Instance().Queue(&owners[0], [&] { droppedRan = true; });
    Dispatcher::Instance().Queue(&owners[1], [&] { keptRan = true; });
    Dispatcher::Instance().RemoveQueued(&owners[0]);
    std::thread worker(
        [&] { Dispatcher::Instance().Queue(&owners[1], [] { ::PostQuitMessage(3); }); });
    EXPECT_EQ(win32::RunMessageLoop(), 3);
    worker.join();
    EXPECT_FALSE(droppedRan);
    EXPECT_TRUE(keptRan);
}

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER) return 42;
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// A worker that sends to a window of the UI thread while that thread waits for
// it: the wait must serve the message, or both threads would wait for ever.
TEST_F(MessageLoopDispatcher, AWaitKeepsTheThreadsWindowsServed) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = CountingProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"KorvessaWaitTest";
    ::RegisterClassExW(&windowClass);
    const HWND window = ::CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0,
                                          HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    std::atomic<bool> finished{false};
    DWORD_PTR answer = 0;
    LRESULT sent = 0;
    std::thread worker([&] {
        sent = ::SendMessageTimeoutW(window, WM_USER, 0, 0, SMTO_NORMAL, kGiveUpMs, &answer);
        // And a synchronous call in the same wait.
        Dispatcher::Instance().Synchronize([] {});
        finished = true;
        Dispatcher::Instance().Wake();
    });
    Dispatcher::Instance().RunUntil([&] { return finished.load(); });
    worker.join();
    ::DestroyWindow(window);
    EXPECT_NE(sent, 0) << "the message was not served while the UI thread waited";
    EXPECT_EQ(answer, 42u);
}

}  // namespace
}  // namespace korv::test
