#include "BusProbe.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QStringList>
#include <QUrl>
#include <algorithm>

namespace korv::gui {

namespace {

constexpr int kSliceMs = 20;
// A D-Bus handshake begins with a zero byte; a bare AUTH makes any bus reply
// with its list of mechanisms, and no credentials are sent.
constexpr char kHello[] = "\0AUTH\r\n";

struct SocketAddress {
    QString name;
    bool abstract = false;
};

// One "unix:path=..." or "unix:abstract=..." entry; false for anything else.
bool ParseUnix(const QString& entry, SocketAddress& out) {
    if (!entry.startsWith("unix:")) return false;
    for (const QString& pair : entry.mid(5).split(',')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0) continue;
        const QString key = pair.left(eq);
        // Values are percent-escaped.
        const QString value = QUrl::fromPercentEncoding(pair.mid(eq + 1).toUtf8());
        if (key == "path" || key == "abstract") {
            out = {value, key == "abstract"};
            return true;
        }
    }
    return false;
}

// Waits in short slices until ready() holds; false once the socket closed, the
// deadline passed or the caller gave up.
template <typename Ready, typename Wait>
bool WaitFor(QLocalSocket& socket, const QDeadlineTimer& deadline,
             const std::function<bool()>& cancelled, Ready ready, Wait wait) {
    while (!ready()) {
        if (socket.state() == QLocalSocket::UnconnectedState || deadline.hasExpired() ||
            cancelled()) {
            return false;
        }
        wait(static_cast<int>(std::min<qint64>(kSliceMs, deadline.remainingTime())));
    }
    return true;
}

}  // namespace

BusProbeResult ProbeBus(const QString& address, int timeoutMs,
                        const std::function<bool()>& cancelled) {
    const QDeadlineTimer deadline(timeoutMs);
    for (const QString& entry : address.split(';', Qt::SkipEmptyParts)) {
        SocketAddress target;
        if (!ParseUnix(entry, target)) return BusProbeResult::Unknown;
        QLocalSocket socket;
        if (target.abstract) socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
        socket.connectToServer(target.name);
        const bool connected = WaitFor(
            socket, deadline, cancelled,
            [&] { return socket.state() == QLocalSocket::ConnectedState; },
            [&](int ms) { socket.waitForConnected(ms); });
        if (!connected) {
            if (cancelled() || deadline.hasExpired()) return BusProbeResult::Silent;
            continue;  // nobody there: the next entry
        }
        socket.write(kHello, sizeof kHello - 1);
        const bool answered = WaitFor(
            socket, deadline, cancelled, [&] { return socket.canReadLine(); },
            [&](int ms) {
                if (socket.bytesToWrite() > 0) socket.waitForBytesWritten(ms);
                if (!socket.canReadLine()) socket.waitForReadyRead(ms);
            });
        return answered ? BusProbeResult::Answers : BusProbeResult::Silent;
    }
    return BusProbeResult::Silent;
}

}  // namespace korv::gui
