// The probe that keeps a bus that never answers away from QtDBus.
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include "platform/gui/BusProbe.h"
#include "tests/gui/platform/GuiTestSupport.h"
#include "tests/support/TempDir.h"

namespace korv::gui {
// Lets gtest print results by name in failure messages; any value other than Answers and Silent
// prints as Unknown.
void PrintTo(BusProbeResult r, std::ostream* os) {
    *os << (r == BusProbeResult::Answers  ? "Answers"
            : r == BusProbeResult::Silent ? "Silent"
                                          : "Unknown");
}
}  // namespace korv::gui

namespace korv::test {
namespace {

using gui::BusProbeResult;
using namespace std::chrono_literals;

// Replies to whatever it is sent with a line, as a bus does to AUTH.
class AnsweringServer {
  public:
    AnsweringServer(const QString& name, bool abstract) {
        // With this option the name lives in Linux's abstract socket namespace rather than as a
        // file, matching the unix:abstract= addresses.
        if (abstract) server_.setSocketOptions(QLocalServer::AbstractNamespaceOption);
        // Throwing here fails the test at setup rather than letting every case probe nothing.
        if (!server_.listen(name)) throw std::runtime_error("cannot listen on the test socket");
        QObject::connect(&server_, &QLocalServer::newConnection, [this] {
            while (QLocalSocket* peer = server_.nextPendingConnection()) {
                QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer] {
                    // Input is discarded and a rejection line is sent on every read; the cases
                    // still expect Answers for this server.
                    peer->readAll();
                    peer->write("REJECTED EXTERNAL\r\n");
                });
            }
        });
    }

  private:
    QLocalServer server_;
};

// Serves the servers on this thread while the probe blocks on another.
BusProbeResult Probe(
    const QString& address, int timeoutMs, std::function<bool()> cancelled = [] { return false; }) {
    // The servers reply from slots on this thread, so calling ProbeBus here would block them from
    // answering. The probe therefore runs on its own thread while PumpUntil serves events. If
    // PumpUntil gives up after 30 s, get() still waits for the probe.
    auto result = std::async(std::launch::async,
                             [&] { return gui::ProbeBus(address, timeoutMs, cancelled); });
    PumpUntil([&] { return result.wait_for(0s) == std::future_status::ready; }, 30s);
    return result.get();
}

TEST(BusProbe, AddressesAndWhatIsBehindThem) {
    TempDir dir("korv-probe-");
    const QString folder = QString::fromStdString(dir.Path());
    const QString spaced = folder + "/with space";
    ASSERT_TRUE(QDir().mkpath(spaced));
    // The process id keeps the abstract name apart from other test runs on the same machine.
    const QString abstractName = QString("korv-probe-%1").arg(QCoreApplication::applicationPid());
    AnsweringServer byPath(folder + "/bus", false);
    AnsweringServer byEscapedPath(spaced + "/bus", false);
    AnsweringServer byAbstractName(abstractName, true);

    struct Case {
        QString address;
        BusProbeResult expected;
    };
    // Covers an extra guid key, an escaped space, a semicolon list whose first entry is dead,
    // missing sockets, tcp and runtime forms that give Unknown, and the empty address, which gives
    // Silent.
    const Case cases[] = {
        {"unix:path=" + folder + "/bus", BusProbeResult::Answers},
        {"unix:path=" + folder + "/bus,guid=0123456789abcdef", BusProbeResult::Answers},
        {"unix:abstract=" + abstractName, BusProbeResult::Answers},
        {"unix:path=" + folder + "/with%20space/bus", BusProbeResult::Answers},
        {"unix:path=" + folder + "/nobody;unix:path=" + folder + "/bus", BusProbeResult::Answers},
        {"unix:path=" + folder + "/nobody", BusProbeResult::Silent},
        {"unix:abstract=" + abstractName + "-nobody", BusProbeResult::Silent},
        {"tcp:host=127.0.0.1,port=1", BusProbeResult::Unknown},
        {"unix:runtime=yes", BusProbeResult::Unknown},
        {"", BusProbeResult::Silent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        EXPECT_EQ(Probe(c.address, 5000), c.expected);
    }
}

TEST(BusProbe, ASocketThatNeverAnswersIsSilentAtTheDeadlineOrWhenCancelled) {
    TempDir dir("korv-probe-");
    QLocalServer mute;  // takes connections, never reads
    ASSERT_TRUE(mute.listen(QString::fromStdString(dir.Join("bus"))));
    const QString address = QString::fromStdString("unix:path=" + dir.Join("bus"));
    // The mute server accepts the connection but never replies, so the 200 ms deadline ends the
    // probe.
    EXPECT_EQ(Probe(address, 200), BusProbeResult::Silent);

    std::atomic<bool> cancel{false};
    auto result = std::async(std::launch::async, [&] {
        return gui::ProbeBus(address, 60000, [&] { return cancel.load(); });
    });
    QTest::qWait(100);
    cancel = true;
    // The deadline is 60 s, so finishing within 10 s after cancel is set shows the callback, not
    // the deadline, ended the wait.
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready) << "cancelling does not stop it";
    EXPECT_EQ(result.get(), BusProbeResult::Silent);
}

}  // namespace
}  // namespace korv::test
