#include "ALProgressBar.h"

#include <QPainter>

#include "components/Image.h"

namespace korv {

namespace {

// The colour values as stored, alpha dropped (not blended against anything).
QImage RemoveTransparency(const QImage& image) {
    if (image.isNull()) return image;
    QImage opaque = ToTruecolour(image);
    for (int y = 0; y < opaque.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(opaque.scanLine(y));
        for (int x = 0; x < opaque.width(); ++x) line[x] |= 0xFF000000u;
    }
    return opaque.convertToFormat(QImage::Format_RGB32);
}

// How much of size the bar covers. The product is taken in 128 bits so that
// positions near the ends of the 64-bit range neither overflow nor lose
// precision.
int64_t BarLength(int64_t position, int64_t min, int64_t max, int size) {
    const __int128 done = static_cast<__int128>(position) - min;
    const __int128 range = static_cast<__int128>(max) - min;
    const __int128 length = done * size / range;
    return length > size ? size : static_cast<int64_t>(length);
}

// (left, top, right, bottom), right and bottom outside.
QRect Edges(int64_t left, int64_t top, int64_t right, int64_t bottom) {
    return QRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                 static_cast<int>(bottom - top));
}

}  // namespace

TALProgressBar::TALProgressBar(QWidget* parent) : QWidget(parent) {
    resize(200, 20);
    Compose();
}

void TALProgressBar::SetBar(const QImage& bar) {
    FBar = RemoveTransparency(bar);
    Paint();
}

void TALProgressBar::SetBackground(const QImage& background) {
    FBackground = RemoveTransparency(background);
    resize(FBackground.size());
    Paint();
}

void TALProgressBar::SetPeak(const QImage& peak) {
    FPeak = ToTruecolour(peak);
    Paint();
}

void TALProgressBar::SetDecoration(const QImage& decoration) {
    FDecoration = ToTruecolour(decoration);
    Paint();
}

void TALProgressBar::SetPeakOffsetX(int offset) {
    FPeakOffsetX = offset;
    Paint();
}

void TALProgressBar::SetPeakOffsetY(int offset) {
    FPeakOffsetY = offset;
    Paint();
}

void TALProgressBar::SetDecorationOffsetX(int offset) {
    FDecorationOffsetX = offset;
    Paint();
}

void TALProgressBar::SetDecorationOffsetY(int offset) {
    FDecorationOffsetY = offset;
    Paint();
}

void TALProgressBar::SetMin(int64_t min) {
    FMin = min;
    Paint();
}

void TALProgressBar::SetMax(int64_t max) {
    FMax = max;
    Paint();
}

void TALProgressBar::SetPosition(int64_t position) {
    FPosition = position;
    Paint();
}

void TALProgressBar::SetDirection(TALProgressDirection direction) {
    FDirection = direction;
    Paint();
}

void TALProgressBar::Paint() {
    Compose();
    update();
}

void TALProgressBar::Compose() {
    const int w = width();
    const int h = height();
    // The buffer starts black on every paint: what the background does not
    // cover stays black, and where the bar picture is smaller than the part it
    // should reveal, the background shows through.
    if (FBuffer.size() != QSize(w, h)) FBuffer = QImage(w, h, QImage::Format_RGB32);
    FBuffer.fill(Qt::black);
    if (FBuffer.isNull()) return;

    QPainter painter(&FBuffer);
    painter.drawImage(QPoint(0, 0), FBackground);

    if (FPosition > FMin && FMax > FMin) {
        const bool horizontal = FDirection == pdLeftToRight || FDirection == pdRightToLeft;
        const int64_t l = BarLength(FPosition, FMin, FMax, horizontal ? w : h);
        const int64_t pw = FPeak.width();
        const int64_t ph = FPeak.height();
        const int px = FPeakOffsetX;
        const int py = FPeakOffsetY;
        QRect revealed;
        QRect peak;
        switch (FDirection) {
            case pdLeftToRight:
                revealed = Edges(0, 0, l, h);
                peak =
                    Edges(l - pw / 2 + px, (h - ph) / 2 + py, l + pw / 2 + px, (ph + h) / 2 + py);
                break;
            case pdRightToLeft:
                revealed = Edges(w - l, 0, w, h);
                peak = Edges(w - l - pw / 2 + px, (h - ph) / 2 + py, w - l + pw / 2 + px,
                             (ph + h) / 2 + py);
                break;
            case pdTopToBottom:
                revealed = Edges(0, 0, w, l);
                peak =
                    Edges((w - pw) / 2 + px, l - ph / 2 + py, (pw + w) / 2 + px, l + ph / 2 + py);
                break;
            default:
                revealed = Edges(0, h - l, w, h);
                peak = Edges((w - pw) / 2 + px, h - l - ph / 2 + py, (pw + w) / 2 + px,
                             h - l + ph / 2 + py);
                break;
        }
        const QRect part = revealed & FBar.rect();
        if (!part.isEmpty()) painter.drawImage(part.topLeft(), FBar, part);
        if (!FPeak.isNull() && FPosition < FMax) painter.drawImage(peak, FPeak);
    }

    if (!FDecoration.isNull()) {
        painter.drawImage(QPoint(FDecorationOffsetX, FDecorationOffsetY), FDecoration);
    }
}

void TALProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), FBuffer);
}

void TALProgressBar::resizeEvent(QResizeEvent* event) {
    Paint();
    QWidget::resizeEvent(event);
}

}  // namespace korv
