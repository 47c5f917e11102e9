#include "platform/gui/FirstPaint.h"

#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace korv::gui {
namespace {

// Sees each window's paint events; the call after the last first paint is
// queued, so it runs once the backing store has been flushed to the window.
class FirstPaintWatch : public QObject {
  public:
    FirstPaintWatch(std::chrono::steady_clock::time_point start,
                    const std::vector<QWidget*>& windows, std::function<void(long long)> done)
        : QObject(qApp),
          start_(start),
          waiting_(windows.begin(), windows.end()),
          done_(std::move(done)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !waiting_.empty() && waiting_.erase(watched) == 1 &&
            waiting_.empty()) {
            QMetaObject::invokeMethod(
                this,
                [this] {
                    qApp->removeEventFilter(this);
                    const auto elapsed = std::chrono::steady_clock::now() - start_;
                    done_(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
                },
                Qt::QueuedConnection);
        }
        return false;
    }

  private:
    std::chrono::steady_clock::time_point start_;
    std::set<QObject*> waiting_;
    std::function<void(long long)> done_;
};

void ReportAndExit(long long milliseconds) {
    std::fprintf(stderr, "first paint: %lld ms\n", milliseconds);
    std::fflush(stderr);
    ::_exit(0);
}

}  // namespace

bool ExitAfterFirstPaintRequested() {
    const char* value = std::getenv("KORV_EXIT_AFTER_FIRST_PAINT");
    return value && std::strcmp(value, "1") == 0;
}

void ExitAfterFirstPaint(std::chrono::steady_clock::time_point start,
                         const std::vector<QWidget*>& windows,
                         std::function<void(long long milliseconds)> done) {
    auto* watch = new FirstPaintWatch(start, windows, done ? std::move(done) : ReportAndExit);
    qApp->installEventFilter(watch);
}

}  // namespace korv::gui
