// The thread base and the UI dispatcher under it.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "platform/Dispatcher.h"
#include "platform/Exception.h"
#include "platform/Thread.h"
#include "tests/support/LambdaThread.h"
#include "tests/support/fakes/FakeControls.h"

namespace korv::test {
namespace {

// Each test registers its own thread as the UI thread, so Synchronize and Queue calls from workers
// are served on the test's thread.
class ThreadTest : public ::testing::Test {
  protected:
    ThreadTest() { Dispatcher::Instance().SetUiThread(std::this_thread::get_id()); }
};

TEST_F(ThreadTest, SynchronizeRunsOnTheUiThreadAndCarriesExceptionsBack) {
    std::thread::id ranOn;
    bool caught = false;
    LambdaThread t([&](LambdaThread& self) {
        self.Synchronize([&] { ranOn = std::this_thread::get_id(); });
        try {
            // The exception thrown on the UI thread is rethrown in the worker with its type kept,
            // so the catch there sees it.
            self.Synchronize([] { throw EStringListError("List index out of bounds (9)"); });
        } catch (const EStringListError&) {
            caught = true;
        }
    });
    t.Start();
    t.WaitFor();  // on the UI thread: serves the calls while waiting
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(caught);
    EXPECT_TRUE(t.Finished());
}

TEST_F(ThreadTest, QueuedCallsOfADestroyedThreadAreDropped) {
    std::atomic<int> ran{0};
    {
        LambdaThread t([&](LambdaThread& self) {
            for (int i = 0; i < 5; ++i) self.Queue([&] { ++ran; });
        });
        t.Start();
        // Join without serving the queue, as a job thread freeing its worker does.
        std::thread waiter([&] { t.WaitFor(); });
        waiter.join();
    }
    // The thread object is gone, so none of its five queued calls may run now.
    Dispatcher::Instance().ProcessQueue();
    EXPECT_EQ(ran, 0);
}

TEST_F(ThreadTest, QueuedCallsRunLaterInOrder) {
    std::vector<int> order;
    LambdaThread t([&](LambdaThread& self) {
        for (int i = 0; i < 3; ++i) self.Queue([&order, i] { order.push_back(i); });
        self.Synchronize([] {});
    });
    t.Start();
    // By the time WaitFor returns, all three queued calls have run, in the order they were queued.
    t.WaitFor();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST_F(ThreadTest, TerminateIsARequestTheBodyPolls) {
    std::atomic<bool> started{false};
    LambdaThread t([&](LambdaThread& self) {
        started = true;
        while (!self.Terminated()) std::this_thread::yield();
    });
    t.Start();
    while (!started) std::this_thread::yield();
    EXPECT_FALSE(t.Finished());
    // Terminate only raises the flag; the body ends because its loop polls Terminated.
    t.Terminate();
    t.WaitFor();
    EXPECT_TRUE(t.Finished());
}

TEST_F(ThreadTest, ExceptionLeavingTheBodyGoesToTheExceptionDisplay) {
    // The harness records message boxes; an exception escaping the body produces exactly one,
    // marked as an exception and showing its text.
    JobHarness h;
    LambdaThread t(
        [](LambdaThread&) { throw EConvertError("'0xZZ' is not a valid integer value"); });
    t.Start();
    t.WaitFor();
    const auto calls = h.messages->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].exception);
    EXPECT_EQ(calls[0].text, u"'0xZZ' is not a valid integer value");
}

TEST(JobConstruction, AddressWithoutSlashEndsTheProcess) {
    for (const char* address : {"http://127.0.0.1/files", ""}) {
        // Runs in a child process: constructing the job with an address that lacks a trailing
        // slash, the empty one included, prints the error and exits with code 1. Parentheses and
        // the question mark are escaped because the expected text is a regular expression.
        EXPECT_EXIT(
            {
                SetMessageSink(std::make_shared<ConsoleMessageSink>());
                DownloadSettings s;
                s.serverAddress = Utf8ToUtf16(address);
                ITaskbar* taskbar = nullptr;
                int64_t stored = 0;
                TDownloaderThread job(s, true, taskbar, stored);
            },
            ::testing::ExitedWithCode(1),
            "Error: Address is not ending with \"/\"! \\(Did you use Packsmith\\?\\)")
            << address;
    }
}

}  // namespace
}  // namespace korv::test
