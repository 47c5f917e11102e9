// The dispatcher on Qt's event loop: workers' calls run on the UI thread.
#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/Dispatcher.h"
#include "tests/gui/platform/GuiTestSupport.h"
#include "tests/support/LambdaThread.h"

namespace korv::test {
namespace {

using QtDispatcherTest = GuiTest;

// Counts the posted calls Qt delivers, whatever their receiver.
class MetaCallCounter : public QObject {
  public:
    MetaCallCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~MetaCallCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall) ++count;
        return false;
    }
};

TEST_F(QtDispatcherTest, WorkerCallsRunOnTheUiThreadUnderExec) {
    const auto ui = std::this_thread::get_id();
    std::thread::id synchronizedOn, queuedOn;
    std::atomic<bool> synchronizeReturned{false};
    LambdaThread t([&](LambdaThread& self) {
        self.Synchronize([&] { synchronizedOn = std::this_thread::get_id(); });
        synchronizeReturned = true;
        self.Queue([&] {
            queuedOn = std::this_thread::get_id();
            QCoreApplication::quit();
        });
    });
    bool timedOut = false;
    QTimer guard;  // on the stack: gone with the test, unlike a single shot
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::quit();
    });
    guard.start(10000);
    t.Start();
    QCoreApplication::exec();
    t.WaitFor();
    ASSERT_FALSE(timedOut) << "the worker's calls never reached the event loop";
    EXPECT_EQ(synchronizedOn, ui);
    EXPECT_EQ(queuedOn, ui);
    EXPECT_TRUE(synchronizeReturned);
}

TEST_F(QtDispatcherTest, ManyWakesShareOnePostedCall) {
    std::vector<int> order;
    LambdaThread t([&](LambdaThread& self) {
        for (int i = 0; i < 1000; ++i) self.Queue([&order, i] { order.push_back(i); });
    });
    // Let posted calls of earlier work settle, then count only this burst's.
    QCoreApplication::processEvents();
    MetaCallCounter counter;
    t.Start();
    // Joined without serving anything, so all 1000 wake while nothing runs.
    std::thread([&] { t.WaitFor(); }).join();
    ASSERT_TRUE(PumpUntil([&] { return order.size() == 1000; }));
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(order[i], i);
    EXPECT_LE(counter.count, 2);
}

TEST_F(QtDispatcherTest, WaitForOnTheUiThreadServesCallsAndQtEvents) {
    // The body needs its Synchronize calls served and a timer fired while the UI
    // thread is inside WaitFor.
    std::atomic<bool> timerFired{false};
    int synchronized = 0;
    LambdaThread t([&](LambdaThread& self) {
        for (int i = 0; i < 3; ++i) self.Synchronize([&] { ++synchronized; });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!timerFired && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        self.Synchronize([&] { ++synchronized; });
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] { timerFired = true; });
    timer.start(20);
    t.Start();
    t.WaitFor();
    EXPECT_EQ(synchronized, 4);
    EXPECT_TRUE(timerFired) << "Qt's events wait while WaitFor runs";
}

TEST(QtDispatcherLifetime, CallsQueuedBeforeInstallingRunAndNoneAfterRemoving) {
    Dispatcher::Instance().SetUiThread(std::this_thread::get_id());
    int ran = 0;
    std::thread([&] { Dispatcher::Instance().Queue(nullptr, [&] { ++ran; }); }).join();
    {
        gui::QtDispatcher dispatcher;
        EXPECT_TRUE(PumpUntil([&] { return ran == 1; }));
    }
    std::thread([&] { Dispatcher::Instance().Queue(nullptr, [&] { ++ran; }); }).join();
    QTest::qWait(50);
    EXPECT_EQ(ran, 1);
    Dispatcher::Instance().ProcessQueue();
    EXPECT_EQ(ran, 2);
}

}  // namespace
}  // namespace korv::test
