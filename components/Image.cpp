#include "Image.h"

#include <QMouseEvent>
#include <QPainter>

namespace korv {

QImage ToTruecolour(const QImage& image) {
    if (image.isNull() || image.format() == QImage::Format_ARGB32) return image;
    return image.convertToFormat(QImage::Format_ARGB32);
}

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::SetPicture(const QImage& picture) {
    picture_ = ToTruecolour(picture);
    FitToPicture();
    update();
}

void TImage::ShowPicture(const QImage& picture) {
    picture_ = ToTruecolour(picture);
    update();
}

void TImage::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    FitToPicture();
}

void TImage::FitToPicture() {
    // An empty picture leaves the control as it is rather than shrinking it to nothing.
    if (autoSize_ && !picture_.isNull()) resize(picture_.size());
}

void TImage::paintEvent(QPaintEvent*) {
    if (picture_.isNull()) return;
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), picture_);
}

void TImage::mousePressEvent(QMouseEvent* event) {
    // Taking the press keeps the release here, so the click can be told apart
    // from a drag of the window underneath.
    if (event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    if (isEnabled() && rect().contains(event->position().toPoint())) emit clicked();
}

}  // namespace korv
