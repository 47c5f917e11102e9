/*
 * Every figure of the bar lives in a ProgressComposer, which lays out and composes the picture;
 * the widget only stores what it is given and shows the result. Each setter writes into the
 * composer and calls Paint. Paint gives the composer the widget's current size, composes, drops
 * the alpha and keeps the result in FBuffer, then schedules a repaint. paintEvent only copies
 * FBuffer to the screen. A resize composes again, so FBuffer always has the control's current
 * size.
 */
#include "ALProgressBar.h"

#include <QPainter>

#include "platform/gui/QtPicture.h"

namespace korv {

namespace {

// A picture kept without its alpha, as an image without an alpha channel.
QImage OpaqueImage(const Picture& picture) {
    // A null picture is passed back as it is; any other is converted to RGB32, which stores every
    // pixel as fully opaque.
    const QImage image = gui::ToQImage(picture);
    return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

TALProgressBar::TALProgressBar(QWidget* parent) : QWidget(parent) {
    // The control first takes the composer's own size, so the first Paint composes at a size the
    // composer already agrees with.
    resize(composer_.Width(), composer_.Height());
    Paint();
}

void TALProgressBar::SetBar(const QImage& bar) {
    SetBar(gui::ToPicture(bar));
}

void TALProgressBar::SetBar(const Picture& bar) {
    composer_.SetBar(bar);
    Paint();
}

QImage TALProgressBar::Bar() const {
    // Bar and Background come back opaque, as they are kept; Peak and Decoration below come back
    // with their alpha.
    return OpaqueImage(composer_.Bar());
}

void TALProgressBar::SetBackground(const QImage& background) {
    SetBackground(gui::ToPicture(background));
}

void TALProgressBar::SetBackground(const Picture& background) {
    composer_.SetBackground(background);
    // The resize comes before Paint so the picture is composed at the background's size. A hidden
    // widget gets no resize event yet, so the explicit Paint is still needed.
    resize(composer_.Width(), composer_.Height());
    Paint();
}

QImage TALProgressBar::Background() const {
    return OpaqueImage(composer_.Background());
}

void TALProgressBar::SetPeak(const QImage& peak) {
    SetPeak(gui::ToPicture(peak));
}

void TALProgressBar::SetPeak(const Picture& peak) {
    composer_.SetPeak(peak);
    Paint();
}

QImage TALProgressBar::Peak() const {
    return gui::ToQImage(composer_.Peak());
}

void TALProgressBar::SetDecoration(const QImage& decoration) {
    SetDecoration(gui::ToPicture(decoration));
}

void TALProgressBar::SetDecoration(const Picture& decoration) {
    composer_.SetDecoration(decoration);
    Paint();
}

QImage TALProgressBar::Decoration() const {
    return gui::ToQImage(composer_.Decoration());
}

void TALProgressBar::SetPeakOffsetX(int offset) {
    composer_.peakOffsetX = offset;
    Paint();
}

void TALProgressBar::SetPeakOffsetY(int offset) {
    composer_.peakOffsetY = offset;
    Paint();
}

void TALProgressBar::SetDecorationOffsetX(int offset) {
    composer_.decorationOffsetX = offset;
    Paint();
}

void TALProgressBar::SetDecorationOffsetY(int offset) {
    composer_.decorationOffsetY = offset;
    Paint();
}

void TALProgressBar::SetMin(int64_t min) {
    composer_.min = min;
    Paint();
}

void TALProgressBar::SetMax(int64_t max) {
    composer_.max = max;
    Paint();
}

void TALProgressBar::SetPosition(int64_t position) {
    composer_.position = position;
    Paint();
}

void TALProgressBar::SetDirection(TALProgressDirection direction) {
    composer_.direction = direction;
    Paint();
}

void TALProgressBar::Paint() {
    // The widget's size may have changed while it was hidden, without a
    // resize event yet.
    composer_.SetSize(width(), height());
    // Each setter composes in full, so building a bar with its twelve setters composes it twelve
    // times.
    FBuffer = OpaqueImage(composer_.Compose());
    update();
}

void TALProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // FBuffer is drawn unscaled at the top-left corner; it already has the widget's size.
    painter.drawImage(QPoint(0, 0), FBuffer);
}

void TALProgressBar::resizeEvent(QResizeEvent* event) {
    // The picture is composed again at the new size before the base class handles the event.
    Paint();
    QWidget::resizeEvent(event);
}

}  // namespace korv
