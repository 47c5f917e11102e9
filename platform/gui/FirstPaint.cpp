#include "platform/gui/FirstPaint.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <set>
#include <utility>

namespace korv::gui {
namespace {

// Sees each window's paint events; each window's part is queued, so it counts
// once the backing store has been flushed to the window.
class FirstPaintFilter : public QObject {
  public:
    FirstPaintFilter(std::chrono::steady_clock::time_point start,
                     const std::vector<QWidget*>& windows, std::function<void(long long)> done)
        : QObject(qApp),
          windows_(windows.begin(), windows.end()),
          watch_(start, windows_.size(), std::move(done)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && windows_.erase(watched) == 1) {
            if (windows_.empty()) qApp->removeEventFilter(this);
            QMetaObject::invokeMethod(
                this, [this, watched] { watch_.Painted(watched); }, Qt::QueuedConnection);
        }
        return false;
    }

  private:
    std::set<QObject*> windows_;  // not yet painted
    FirstPaintWatch watch_;
};

}  // namespace

void ExitAfterFirstPaint(std::chrono::steady_clock::time_point start,
                         const std::vector<QWidget*>& windows,
                         std::function<void(long long milliseconds)> done) {
    qApp->installEventFilter(new FirstPaintFilter(start, windows, std::move(done)));
}

}  // namespace korv::gui
