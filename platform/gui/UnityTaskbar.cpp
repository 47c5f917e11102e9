#include "UnityTaskbar.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QThread>
#include <QVariantMap>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "BusProbe.h"

namespace korv::gui {

// What the caller hands to the sender thread: only the latest state, so a bus
// that is slow to come up never builds a backlog.
struct UnityTaskbar::Shared {
    QString address;
    QString connectionName;
    QString path;
    QString uri;

    std::mutex mutex;
    std::condition_variable changed;
    bool visible = false;
    double progress = 0;
    bool dirty = false;
    bool stop = false;
    bool connecting = false;
};

namespace {

constexpr char kInterface[] = "com.canonical.Unity.LauncherEntry";
// A bus on this machine answers in milliseconds; one that has not after this
// long is taken for hung.
constexpr int kProbeMs = 5000;

QString ObjectPath(const std::string& desktopId) {
    // Object path elements allow only [A-Za-z0-9_].
    QString element;
    for (const char c : desktopId) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        element += plain ? QChar(c) : QChar('_');
    }
    if (element.isEmpty()) element = "_";
    return "/com/canonical/unity/launcherentry/" + element;
}

QString UniqueConnectionName() {
    static std::atomic<unsigned> next{0};
    return QString("korv-taskbar-%1").arg(next++);
}

// Sender threads still inside QtDBus's connect when their taskbar went away
// (the bus answered the probe, then hung). Their objects are kept: a QThread
// must not be deleted while it runs.
void KeepOrphan(QThread* thread) {
    static std::mutex mutex;
    static auto* orphans = new std::vector<QThread*>;
    std::lock_guard lock(mutex);
    orphans->push_back(thread);
}

}  // namespace

void UnityTaskbar::RunSender(Shared& s) {
    const auto stopped = [&] {
        std::lock_guard lock(s.mutex);
        return s.stop;
    };
    // An unreachable or silent bus: later calls find nobody reading and are dropped.
    if (ProbeBus(s.address, kProbeMs, stopped) == BusProbeResult::Silent) return;
    {
        std::lock_guard lock(s.mutex);
        if (s.stop) return;
        s.connecting = true;
    }
    {
        const QDBusConnection bus = QDBusConnection::connectToBus(s.address, s.connectionName);
        std::unique_lock lock(s.mutex);
        s.connecting = false;
        while (bus.isConnected()) {
            s.changed.wait(lock, [&] { return s.dirty || s.stop; });
            if (!s.dirty) break;
            s.dirty = false;
            QDBusMessage update = QDBusMessage::createSignal(s.path, kInterface, "Update");
            update << s.uri
                   << QVariantMap{{"progress", s.progress}, {"progress-visible", s.visible}};
            lock.unlock();
            bus.send(update);
            lock.lock();
        }
    }
    QDBusConnection::disconnectFromBus(s.connectionName);
}

std::unique_ptr<UnityTaskbar> UnityTaskbar::Create(const std::string& desktopId) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address) return nullptr;
    return std::make_unique<UnityTaskbar>(desktopId, address);
}

UnityTaskbar::UnityTaskbar(const std::string& desktopId, const std::string& busAddress)
    : shared_(std::make_shared<Shared>()) {
    shared_->address = QString::fromStdString(busAddress);
    shared_->connectionName = UniqueConnectionName();
    shared_->path = ObjectPath(desktopId);
    shared_->uri = QString::fromStdString("application://" + desktopId + ".desktop");
    thread_ = QThread::create([shared = shared_] { RunSender(*shared); });
    thread_->setObjectName(shared_->connectionName);
    thread_->start();
}

UnityTaskbar::~UnityTaskbar() {
    bool hung = false;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
        hung = shared_->connecting;
    }
    shared_->changed.notify_all();
    if (hung) {
        KeepOrphan(thread_);
        return;
    }
    // Probing stops within a slice; past connecting, the sender only queues
    // messages: either way it ends at once.
    thread_->wait();
    delete thread_;
}

void UnityTaskbar::SetProgressState(TaskbarState state) {
    state_ = state;
    Publish(progress_);
}

void UnityTaskbar::SetProgressValue(uint64_t completed, uint64_t total) {
    // As on Windows: a value shows the bar unless the state is a blocking one.
    if (state_ != TBPF_ERROR && state_ != TBPF_PAUSED) state_ = TBPF_NORMAL;
    const double progress =
        total == 0 ? 0.0
                   : std::min(1.0, static_cast<double>(completed) / static_cast<double>(total));
    Publish(progress);
}

void UnityTaskbar::Publish(double progress) {
    progress_ = progress;
    {
        std::lock_guard lock(shared_->mutex);
        // Unity draws no indeterminate bar; the bar stays hidden then.
        shared_->visible = state_ != TBPF_NOPROGRESS && state_ != TBPF_INDETERMINATE;
        shared_->progress = progress;
        shared_->dirty = true;
    }
    shared_->changed.notify_all();
}

}  // namespace korv::gui
