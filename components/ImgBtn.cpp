#include "ImgBtn.h"

#include <QMouseEvent>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "platform/gui/QtPicture.h"

namespace korv {

TImgBtn::TImgBtn(QWidget* parent) : TImage(parent), FTimer(new QTimer(this)) {
    core_.OnChanged([this] { ShowCore(); });
    connect(FTimer, &QTimer::timeout, this, &TImgBtn::OnTimer);
    SetInterval(core_.Interval());
}

ButtonCore& TImgBtn::Core() {
    // The widget may have been resized or renamed since: strips are cut by its
    // size and a bad one is reported by its name.
    core_.SetName(objectName().toStdU16String());
    core_.SetSize(width(), height());
    return core_;
}

const ButtonCore& TImgBtn::Core() const {
    return core_;
}

void TImgBtn::ShowCore() {
    if (core_.AutoSize() && size() != QSize(core_.Width(), core_.Height())) {
        resize(core_.Width(), core_.Height());
    }
    ShowPicture(gui::ToQImage(core_.Shown()));
}

void TImgBtn::SetOverPict(const QImage& picture) {
    Core().SetOverPict(gui::ToPicture(picture));
}

void TImgBtn::SetDownPict(const QImage& picture) {
    Core().SetDownPict(gui::ToPicture(picture));
}

void TImgBtn::SetUpPict(const QImage& picture) {
    Core().SetUpPict(gui::ToPicture(picture));
}

void TImgBtn::SetDisPict(const QImage& picture) {
    Core().SetDisPict(gui::ToPicture(picture));
}

void TImgBtn::SetPicture(const QImage& picture) {
    Core().SetPicture(gui::ToPicture(picture));
}

void TImgBtn::SetAutoSize(bool autoSize) {
    Core().SetAutoSize(autoSize);
    TImage::SetAutoSize(autoSize);
}

void TImgBtn::SetFramesCount(uint32_t count) {
    Core().SetFramesCount(count);
}

void TImgBtn::SetInterval(uint32_t interval) {
    core_.SetInterval(interval);
    if (interval == 0) {
        // Qt's zero-period timer would fire whenever the event loop is idle.
        FTimer->stop();
        return;
    }
    FTimer->start(static_cast<int>(std::min<uint32_t>(interval, INT_MAX)));
}

void TImgBtn::SetEnabled(bool enabled) {
    Core().SetEnabled(enabled);  // shows the whole up or disabled picture
    QWidget::setEnabled(enabled);
}

const std::vector<QImage>& TImgBtn::Images(const std::vector<korv::Picture>& frames,
                                           std::vector<QImage>& images) {
    images.clear();
    for (const korv::Picture& frame : frames) images.push_back(gui::ToQImage(frame));
    return images;
}

const std::vector<QImage>& TImgBtn::OverFrames() const {
    return Images(core_.OverFrames(), overImages_);
}

const std::vector<QImage>& TImgBtn::DownFrames() const {
    return Images(core_.DownFrames(), downImages_);
}

const std::vector<QImage>& TImgBtn::UpFrames() const {
    return Images(core_.UpFrames(), upImages_);
}

const std::vector<QImage>& TImgBtn::DisFrames() const {
    return Images(core_.DisFrames(), disImages_);
}

void TImgBtn::OnTimer() {
    Core().Tick();
}

bool TImgBtn::event(QEvent* event) {
    // Qt keeps mouse events from a disabled widget. A button disabled while held
    // must still see the release, or it would stay pressed and ignore the pointer
    // once enabled again.
    if (event->type() == QEvent::MouseButtonRelease && !isEnabled()) {
        mouseReleaseEvent(static_cast<QMouseEvent*>(event));
        return true;
    }
    return TImage::event(event);
}

void TImgBtn::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) Core().Press();
    TImage::mousePressEvent(event);
}

void TImgBtn::mouseReleaseEvent(QMouseEvent* event) {
    const bool left = event->button() == Qt::LeftButton;
    const bool click = Core().Release(left, rect().contains(event->position().toPoint()));
    if (!left) return QWidget::mouseReleaseEvent(event);
    event->accept();
    if (click) emit clicked();
}

void TImgBtn::enterEvent(QEnterEvent* event) {
    Core().Enter();
    TImage::enterEvent(event);
}

void TImgBtn::leaveEvent(QEvent* event) {
    Core().Leave();
    TImage::leaveEvent(event);
}

}  // namespace korv
