/*
 * Draws the progress bar's four pictures on one geometry: a dark frame whose 3 px border holds a
 * gold line, and the groove inside it. The background and the bar are opaque RGB32 images, the bar
 * filled with an ember gradient and faint slanted bands, so the two line up pixel for pixel. The
 * decoration (glass and gold end caps) and the peak (a flare centred at peakEnd) start
 * transparent, so they can be drawn over either of them.
 */
#include "ProgressBars.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>

#include "Paint.h"

namespace skin {

namespace {

// The groove inside the rim.
QRectF Groove(QSize size) {
    // A 3 px inset on every side; for a 200 x 20 bar the groove is 194 x 14 at (3, 3).
    return QRectF(QPointF(0, 0), size).adjusted(3, 3, -3, -3);
}

void DrawRim(QPainter& p, QSize size) {
    const QRectF r(QPointF(0, 0), size);
    p.fillRect(r, QColor(24, 16, 8));
    // A 1 px pen at a 1.5 px inset covers exactly the second row and column of pixels, so the
    // outermost pixels keep the dark fill.
    p.setPen(QPen(QBrush(Gold(0, size.height())), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(1.5, 1.5, -1.5, -1.5));
}

QImage Opaque(QSize size) {
    // Starts black in a format without alpha; the rim's fill then covers every pixel.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    return image;
}

}  // namespace

BarPictures DrawProgressBar(QSize size, QSize peakSize, qreal peakEnd) {
    BarPictures out;
    const QRectF groove = Groove(size);

    out.background = Opaque(size);
    {
        QPainter p(&out.background);
        DrawRim(p, size);
        QLinearGradient deep(0, groove.top(), 0, groove.bottom());
        deep.setColorAt(0, QColor(4, 3, 6));
        deep.setColorAt(1, QColor(26, 20, 30));
        p.fillRect(groove, deep);
        // A 2 px dark line along the groove's top, the shadow of the rim.
        p.fillRect(QRectF(groove.left(), groove.top(), groove.width(), 2), QColor(0, 0, 0, 150));
    }

    out.bar = Opaque(size);
    {
        QPainter p(&out.bar);
        DrawRim(p, size);
        QLinearGradient ember(0, groove.top(), 0, groove.bottom());
        ember.setColorAt(0.0, QColor(255, 196, 96));
        ember.setColorAt(0.35, QColor(238, 110, 36));
        ember.setColorAt(0.75, QColor(176, 40, 16));
        ember.setColorAt(1.0, QColor(104, 18, 8));
        p.fillRect(groove, ember);
        // Slanted bands, faint, so that the bar reads as moving heat.
        p.setRenderHint(QPainter::Antialiasing);
        // The clip keeps the bands inside the groove.
        p.setClipRect(groove);
        // Starting one bar height left of the groove lets the first slanted band reach the
        // groove's left end; bands are 6 px wide, 14 px apart, and lean by the groove's height,
        // that is at 45 degrees.
        for (qreal x = groove.left() - size.height(); x < groove.right(); x += 14) {
            QPainterPath band;
            band.moveTo(x, groove.bottom());
            band.lineTo(x + 6, groove.bottom());
            band.lineTo(x + 6 + groove.height(), groove.top());
            band.lineTo(x + groove.height(), groove.top());
            band.closeSubpath();
            p.fillPath(band, QColor(255, 230, 160, 28));
        }
    }

    out.decoration = NewCanvas(size);
    {
        QPainter p(&out.decoration);
        p.setRenderHint(QPainter::Antialiasing);
        // Glass over the upper part of the groove only; the lower part stays clear.
        QLinearGradient glass(0, groove.top(), 0, groove.top() + groove.height() * 0.45);
        glass.setColorAt(0, QColor(255, 255, 255, 70));
        glass.setColorAt(1, QColor(255, 255, 255, 0));
        p.fillRect(
            QRectF(groove.left() + 1, groove.top(), groove.width() - 2, groove.height() * 0.45),
            glass);
        // Gold end caps.
        for (const qreal x : {0.0, size.width() - 6.0}) {
            const QRectF cap(x, 0, 6, size.height());
            p.fillRect(cap, Gold(0, size.height()));
            p.setPen(QPen(QColor(20, 12, 4), 1));
            p.drawLine(QPointF(x == 0 ? 5.5 : x + 0.5, 1),
                       QPointF(x == 0 ? 5.5 : x + 0.5, size.height() - 1));
        }
    }

    out.peak = NewCanvas(peakSize);
    {
        QPainter p(&out.peak);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF core(peakEnd, peakSize.height() / 2.0);
        // A trail of heat back along the bar, a little light thrown ahead onto the
        // empty groove, then the white-hot core at the bar's end.
        QLinearGradient trail(0, 0, core.x(), 0);
        trail.setColorAt(0, QColor(255, 200, 120, 0));
        trail.setColorAt(1, QColor(255, 220, 150, 120));
        const qreal band = peakSize.height() * 0.3;
        p.fillRect(QRectF(0, core.y() - band / 2, core.x(), band), trail);
        // The glow reaches from the core to the picture's right edge, at least 4 px; with width 49
        // and peakEnd 24.5 its radius is 24.5.
        QRadialGradient spill(core, std::max(4.0, peakSize.width() - core.x()));
        spill.setColorAt(0, QColor(255, 170, 80, 150));
        spill.setColorAt(1, QColor(255, 110, 30, 0));
        p.fillRect(QRectF(QPointF(0, 0), peakSize), spill);
        // The flare's radius is half the picture's height, so it touches the top and the bottom.
        QRadialGradient flare(core, peakSize.height() / 2.0);
        flare.setColorAt(0, QColor(255, 255, 240, 255));
        flare.setColorAt(0.35, QColor(255, 220, 140, 200));
        flare.setColorAt(1, QColor(255, 140, 40, 0));
        p.setBrush(flare);
        p.setPen(Qt::NoPen);
        p.drawEllipse(core, peakSize.height() / 2.0, peakSize.height() / 2.0);
    }
    return out;
}

}  // namespace skin
