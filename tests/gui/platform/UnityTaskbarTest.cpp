// Taskbar progress as Unity launcher entry signals on a private session bus,
// and a bus that is missing or never answers.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QVariantMap>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "platform/gui/UnityTaskbar.h"
#include "tests/gui/platform/GuiTestSupport.h"
#include "tests/support/DbusDaemon.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace korv::test {
namespace {

using namespace std::chrono_literals;

constexpr char kDesktopId[] = "korvessa-launcher";
constexpr char kListener[] = "korv-test-listener";

// A socket that takes connections into its backlog and never answers them: a
// bus that hangs.
class SilentSocket {
  public:
    // bind and listen with a backlog of 8. Clients can connect, but nothing ever accepts or
    // replies. Any failure throws, so a test cannot go on with a socket that is not listening.
    explicit SilentSocket(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(fd_, 8) != 0) {
            throw std::runtime_error("cannot listen on " + path);
        }
    }
    ~SilentSocket() { Close(); }
    // Somebody is waiting in the backlog.
    bool Knocked() const {
        pollfd p{fd_, POLLIN, 0};
        // A zero timeout makes this a non-blocking check. A listening socket is readable when a
        // connection is waiting in the backlog.
        return ::poll(&p, 1, 0) == 1;
    }
    // Resets the waiting connections, so their attempt fails.
    void Close() {
        // fd_ becomes -1 after the first close, so a later Close or the destructor does nothing.
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

// progress and visible stay as QVariant, so the test can check both their values and their types.
struct SeenUpdate {
    QString path;
    QString uri;
    QVariant progress;
    QVariant visible;
};

// QDBusContext gives the slot access to message(), the signal being delivered, from which the
// sender's object path is taken.
class UpdateListener : public QObject, protected QDBusContext {
    Q_OBJECT
  public:
    std::vector<SeenUpdate> updates;

  public slots:
    void OnUpdate(const QString& uri, const QVariantMap& properties) {
        updates.push_back({message().path(), uri, properties.value("progress"),
                           properties.value("progress-visible")});
    }
};

class UnityTaskbarTest : public ::testing::Test {
  protected:
    // SetUp starts a private daemon and subscribes the listener to Update signals on
    // com.canonical.Unity.LauncherEntry. The empty service and path match any sender and any
    // object path.
    void SetUp() override {
        if (!DbusDaemon::Installed()) {
            GTEST_SKIP() << "dbus-daemon is missing (Debian package dbus-daemon)";
        }
        daemon_ = std::make_unique<DbusDaemon>();
        QDBusConnection bus =
            QDBusConnection::connectToBus(QString::fromStdString(daemon_->Address()), kListener);
        ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
        ASSERT_TRUE(bus.connect(QString(), QString(), "com.canonical.Unity.LauncherEntry", "Update",
                                &listener_, SLOT(OnUpdate(QString, QVariantMap))));
        // A round trip: the daemon has the match rule before anyone sends.
        ASSERT_TRUE(bus.interface()->isServiceRegistered("org.freedesktop.DBus").value());
    }
    // The named connection is dropped so the next test's SetUp can open a fresh one under the same
    // name.
    void TearDown() override { QDBusConnection::disconnectFromBus(kListener); }

    // daemon_ is declared before listener_.
    std::unique_ptr<DbusDaemon> daemon_;
    UpdateListener listener_;
};

// Call wraps one taskbar call, so each case can list a sequence of them.
struct Call {
    std::function<void(ITaskbar&)> apply;
};

Call State(TaskbarState state) {
    return {[state](ITaskbar& t) { t.SetProgressState(state); }};
}
Call Value(uint64_t completed, uint64_t total) {
    return {[=](ITaskbar& t) { t.SetProgressValue(completed, total); }};
}

// The expected progress is completed/total, with 7/4 showing as 1.0 and 0/0 as 0.0. 2^62 out of
// 2^63 is past doubles' exact integers but must still give 0.5. NOPROGRESS and INDETERMINATE
// expect the bar hidden, while progress keeps the last value, 0.5.
TEST_F(UnityTaskbarTest, ListenersSeeTheLatestProgress) {
    struct Case {
        const char* name;
        std::vector<Call> calls;
        bool visible;
        double progress;
    };
    const Case cases[] = {
        {"a value shows the bar", {Value(1, 4)}, true, 0.25},
        {"normal state then a value", {State(TBPF_NORMAL), Value(3, 4)}, true, 0.75},
        {"no progress hides it", {Value(1, 2), State(TBPF_NOPROGRESS)}, false, 0.5},
        {"more than the total is full", {Value(7, 4)}, true, 1.0},
        {"a total of zero", {State(TBPF_NORMAL), Value(0, 0)}, true, 0.0},
        {"an error keeps showing the value", {State(TBPF_ERROR), Value(1, 2)}, true, 0.5},
        {"nothing to draw for indeterminate", {Value(1, 2), State(TBPF_INDETERMINATE)}, false, 0.5},
        {"sizes past 2^53", {Value(1ull << 62, 1ull << 63)}, true, 0.5},
    };
    const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", daemon_->Address());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        listener_.updates.clear();
        // Each case gets a new taskbar, and the list was cleared just before, so only this case's
        // signals are counted.
        const auto taskbar = gui::UnityTaskbar::Create(kDesktopId);
        ASSERT_NE(taskbar, nullptr);
        for (const Call& call : c.calls) call.apply(*taskbar);
        // Only the last update has to match. Updates sent along the way may carry intermediate
        // states.
        const bool arrived = PumpUntil(
            [&] {
                if (listener_.updates.empty()) return false;
                const SeenUpdate& last = listener_.updates.back();
                return last.visible == QVariant(c.visible) && last.progress == QVariant(c.progress);
            },
            5s);
        ASSERT_TRUE(arrived) << listener_.updates.size() << " updates, none with the final state";
        // Every update, intermediate ones included, must carry the desktop URI, a launcherentry
        // object path, a double progress and a bool visibility.
        for (const SeenUpdate& u : listener_.updates) {
            EXPECT_EQ(u.uri, "application://korvessa-launcher.desktop");
            EXPECT_TRUE(u.path.startsWith("/com/canonical/unity/launcherentry/"))
                << u.path.toStdString();
            EXPECT_EQ(u.progress.typeId(), QMetaType::Double);
            EXPECT_EQ(u.visible.typeId(), QMetaType::Bool);
        }
    }
}

// The first taskbar is pointed at the silent socket, and the test waits until its connection is
// pending there. A second taskbar on the real daemon must then deliver an update within 5 s.
TEST_F(UnityTaskbarTest, ASilentBusNeverHoldsUpAnotherOne) {
    // libdbus would wait for the silent bus forever in QtDBus's one thread,
    // and every later connection would queue up behind it.
    TempDir dir("korv-silentbus-");
    SilentSocket silent(dir.Join("bus"));
    {
        // The first taskbar and its address go out of scope before the real daemon is used.
        const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.Join("bus"));
        const auto taskbar = gui::UnityTaskbar::Create(kDesktopId);
        ASSERT_NE(taskbar, nullptr);
        taskbar->SetProgressValue(1, 3);
        ASSERT_TRUE(PumpUntil([&] { return silent.Knocked(); }, 5s));
    }
    const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", daemon_->Address());
    const auto taskbar = gui::UnityTaskbar::Create(kDesktopId);
    taskbar->SetProgressValue(1, 2);
    EXPECT_TRUE(PumpUntil(
        [&] { return !listener_.updates.empty() && listener_.updates.back().progress == 0.5; },
        5s));
    silent.Close();  // a failure above leaves a connection waiting on it
}

// An unset address and an empty one must both give no taskbar.
TEST(UnityTaskbarCreate, NoSessionBusNoTaskbar) {
    {
        const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
        EXPECT_EQ(gui::UnityTaskbar::Create(kDesktopId), nullptr);
    }
    {
        const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "");
        EXPECT_EQ(gui::UnityTaskbar::Create(kDesktopId), nullptr);
    }
}

TEST(UnityTaskbarUnreachable, CallsNeverWaitForTheBus) {
    // A call that waited for the silent bus would wait for the probe's five
    // seconds; half of that keeps a busy machine's scheduling out of the result.
    constexpr auto kBound = 2500ms;
    // There are two runs. In the first nothing exists at the path, so connecting fails; in the
    // second a SilentSocket accepts the connection but never answers.
    for (const bool listening : {false, true}) {
        SCOPED_TRACE(listening ? "a bus that never answers" : "nobody listens at the path");
        TempDir dir("korv-nobus-");
        std::unique_ptr<SilentSocket> silent;
        if (listening) silent = std::make_unique<SilentSocket>(dir.Join("bus"));
        const ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.Join("bus"));

        // timed keeps only the longest single call, covering Create, every setter and the
        // destruction. That longest call is the one checked against kBound.
        auto slowest = std::chrono::steady_clock::duration::zero();
        auto timed = [&](const std::function<void()>& fn) {
            const auto start = std::chrono::steady_clock::now();
            fn();
            slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
        };
        std::unique_ptr<gui::UnityTaskbar> taskbar;
        timed([&] { taskbar = gui::UnityTaskbar::Create(kDesktopId); });
        ASSERT_NE(taskbar, nullptr);
        // Waiting until the connection attempt is pending ensures the calls below run while it
        // hangs.
        if (silent) {
            ASSERT_TRUE(PumpUntil([&] { return silent->Knocked(); }, 5s));
        }
        // 101 values, with a state call at i = 0, 25, 50, 75 and 100. qWait(1) lets the event loop
        // run between calls.
        for (int i = 0; i <= 100; ++i) {
            timed([&] { taskbar->SetProgressValue(i, 100); });
            if (i % 25 == 0) timed([&] { taskbar->SetProgressState(TBPF_NORMAL); });
            QTest::qWait(1);
        }
        timed([&] { taskbar->SetProgressState(TBPF_NOPROGRESS); });
        timed([&] { taskbar.reset(); });
        EXPECT_LT(slowest, kBound)
            << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms";
        if (silent) silent->Close();  // lets the abandoned attempt end
    }
}

}  // namespace
}  // namespace korv::test

#include "UnityTaskbarTest.moc"
