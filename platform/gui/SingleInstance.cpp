#include "SingleInstance.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <cerrno>
#include <string>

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

std::string InstancePath(const std::filesystem::path& folder) {
    const std::string user = std::to_string(::getuid());
    const std::string dir = PrivateRuntimeFolder("korvessa-launcher-" + user);
    if (dir.empty()) return {};
    // The folder's own bytes: two names that are not UTF-8 must not meet.
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, ec);
    if (ec) canonical = std::filesystem::absolute(folder, ec).lexically_normal();
    std::string bytes = canonical.native();
    while (bytes.size() > 1 && bytes.back() == '/') bytes.pop_back();
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
            .toHex()
            .left(32);
    return dir + "/korvessa-launcher-" + user + "-" + hash.toStdString();
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::Claim(const std::filesystem::path& folder, std::function<void()> raise) {
    const std::string path = InstancePath(folder);
    // No folder of our own to meet in (another user took its name): better a
    // second window than none.
    if (path.empty()) return true;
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

bool ClaimOrRaise(const std::filesystem::path& folder, std::function<void()> raise) {
    auto* instance = new SingleInstance(QCoreApplication::instance());
    if (instance->Claim(folder, std::move(raise))) return true;
    delete instance;
    return false;
}

}  // namespace korv::gui
