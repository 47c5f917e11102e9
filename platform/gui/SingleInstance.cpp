#include "SingleInstance.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <cerrno>

#include "platform/FileSystem.h"

namespace korv::gui {

namespace {

constexpr char kRaise[] = "raise\n";
// A holder that has its lock but is not listening yet is starting up; a later
// start gives it this long.
constexpr int kStartupWaitMs = 3000;
constexpr int kRetryMs = 50;
constexpr qint64 kLongestRequest = 64;

// Asks the holder to raise its window. One that never answers is still the
// holder: a second window would be wrong either way.
void AskToRaise(const QString& name) {
    const QDeadlineTimer deadline(kStartupWaitMs);
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
            socket.write(kRaise);
            socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
            socket.disconnectFromServer();
            return;
        }
        if (deadline.hasExpired()) return;
        QThread::msleep(kRetryMs);
    }
}

}  // namespace

std::string InstancePath(const std::string& folder) {
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) dir = QDir::tempPath();
    const QFileInfo info(QString::fromStdString(folder));
    QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty()) canonical = QDir::cleanPath(info.absoluteFilePath());
    const QByteArray hash =
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    const QString name =
        QString("korvessa-launcher-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
    return QDir(dir).filePath(name).toStdString();
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::Claim(const std::string& folder, std::function<void()> raise) {
    const std::string path = InstancePath(folder);
    UniqueFd lock = LockFile(path + ".lock");
    if (!lock) {
        if (errno == EWOULDBLOCK) {
            AskToRaise(QString::fromStdString(path));
            return false;
        }
        // No lock to be had (a read-only folder): better a second window than none.
        return true;
    }
    lock_ = std::move(lock);
    raise_ = std::move(raise);
    Serve(QString::fromStdString(path));
    return true;
}

void SingleInstance::Serve(const QString& name) {
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket already there was left by a holder that died.
    QLocalServer::removeServer(name);
    if (!server_->listen(name)) return;
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = server_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (!peer->canReadLine()) {
                    if (peer->bytesAvailable() > kLongestRequest) peer->abort();
                    return;
                }
                const bool wantsRaise = peer->readLine() == kRaise;
                peer->disconnectFromServer();
                if (wantsRaise && raise_) raise_();
            });
        }
    });
}

bool ClaimOrRaise(const std::string& folder, std::function<void()> raise) {
    auto* instance = new SingleInstance(QCoreApplication::instance());
    if (instance->Claim(folder, std::move(raise))) return true;
    delete instance;
    return false;
}

}  // namespace korv::gui
