/*
 * Implements the drawing helpers the skin's pictures share: canvases and PNG output, the XOR strip
 * format for animations, a separable box blur and the shadows built on it, gold gradients and
 * frames, sockets, seeded grain and chamfered paths. Pictures are drawn on premultiplied canvases
 * from NewCanvas and turn into straight-alpha or opaque images only when SavePng writes them.
 * XorStrip's encoding is the one ButtonCore::Preprocess undoes, block by block, when the launcher
 * splits an animated button. Grain draws from the seeded Random, so a given seed gives the same
 * noise on every run.
 */
#include "Paint.h"

#include <algorithm>
#include <stdexcept>

namespace skin {

QImage NewCanvas(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void SavePng(const QImage& image, const QString& path, PngKind kind) {
    const QImage out =
        image.convertToFormat(kind == PngKind::Rgba ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (!out.save(path, "PNG")) throw std::runtime_error("cannot write " + path.toStdString());
}

QImage XorStrip(const std::vector<QImage>& frames) {
    // Every frame must have frame 0's size and there must be at least one, since each row is read
    // at frame 0's width.
    const QSize size = frames.front().size();
    QImage strip(size.width(), size.height() * int(frames.size()), QImage::Format_ARGB32);
    std::vector<QImage> straight;
    // Converted to straight alpha first, so the XOR works on the colour bytes the PNG will store
    // rather than premultiplied ones.
    for (const QImage& f : frames) straight.push_back(f.convertToFormat(QImage::Format_ARGB32));
    for (int k = 0; k < int(frames.size()); ++k) {
        for (int y = 0; y < size.height(); ++y) {
            const auto* cur = reinterpret_cast<const QRgb*>(straight[k].constScanLine(y));
            const auto* prev =
                k ? reinterpret_cast<const QRgb*>(straight[k - 1].constScanLine(y)) : nullptr;
            auto* out = reinterpret_cast<QRgb*>(strip.scanLine(k * size.height() + y));
            for (int x = 0; x < size.width(); ++x) {
                // Example: prev 0x80102030 and cur 0x80102031 give 0xff000001; XORing that block's
                // low 24 bits back into frame k-1 recovers frame k.
                out[x] = k ? (((cur[x] ^ prev[x]) & 0x00ffffffu) | 0xff000000u) : cur[x];
            }
        }
    }
    return strip;
}

namespace {

// One horizontal box pass over every channel of a premultiplied image, written
// transposed so that calling it twice blurs both directions.
QImage BoxPassTransposed(const QImage& in, int radius) {
    const int w = in.width(), h = in.height();
    // The output is h wide and w tall, so each input row becomes an output column.
    QImage out(h, w, QImage::Format_ARGB32_Premultiplied);
    const int span = 2 * radius + 1;
    std::vector<int> sum(4);
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(in.constScanLine(y));
        // The clamp only keeps reads in range; positions outside the row are given 0 by the
        // callers, so edges fade as if the image were padded with transparent pixels.
        const auto at = [&](int x) { return row[std::clamp(x, 0, w - 1)]; };
        int a = 0, r = 0, g = 0, b = 0;
        // Primes the running sums with the window around x = 0, from -radius to radius.
        for (int x = -radius; x <= radius; ++x) {
            const QRgb c = x < 0 || x >= w ? 0 : at(x);
            a += qAlpha(c), r += qRed(c), g += qGreen(c), b += qBlue(c);
        }
        for (int x = 0; x < w; ++x) {
            reinterpret_cast<QRgb*>(out.scanLine(x))[y] =
                qRgba(r / span, g / span, b / span, a / span);
            // Slides the window: the pixel at x - radius drops out and the one at x + radius + 1
            // comes in, ready for the next output pixel.
            const int leaving = x - radius, entering = x + radius + 1;
            const QRgb lc = leaving < 0 ? 0 : at(leaving);
            const QRgb ec = entering >= w ? 0 : at(entering);
            a += qAlpha(ec) - qAlpha(lc), r += qRed(ec) - qRed(lc);
            g += qGreen(ec) - qGreen(lc), b += qBlue(ec) - qBlue(lc);
        }
    }
    return out;
}

}  // namespace

QImage Blurred(const QImage& image, int radius) {
    QImage img = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Radius 7 gives passes of radius 3, so each pass averages 7 pixels; the minimum of 1 makes
    // radius 0 or 1 still blur.
    const int passRadius = std::max(1, radius / 2);
    for (int i = 0; i < 3; ++i)
        img = BoxPassTransposed(BoxPassTransposed(img, passRadius), passRadius);
    return img;
}

void DrawShadow(QPainter& p, QSize canvas, const QPainterPath& shape, QPointF offset, int radius,
                int alpha) {
    // The silhouette goes on a separate canvas as large as the target, so the blur can spread past
    // the shape's edges.
    QImage mask = NewCanvas(canvas);
    {
        QPainter m(&mask);
        m.setRenderHint(QPainter::Antialiasing);
        m.translate(offset);
        m.fillPath(shape, QColor(0, 0, 0, alpha));
    }
    // Drawn at the painter's origin, so the canvas size given must match the image being painted
    // on.
    p.drawImage(0, 0, Blurred(mask, radius));
}

QLinearGradient Gold(qreal y0, qreal y1) {
    QLinearGradient g(0, y0, 0, y1);
    // Light at the top, darkest at 0.55, back up at 0.8 and dark again at the end, which reads as
    // a polished curve.
    g.setColorAt(0.0, QColor(0xf6, 0xe0, 0x9c));
    g.setColorAt(0.35, QColor(0xc9, 0x9b, 0x45));
    g.setColorAt(0.55, QColor(0x7d, 0x58, 0x1f));
    g.setColorAt(0.8, QColor(0xb8, 0x8a, 0x3a));
    g.setColorAt(1.0, QColor(0x5e, 0x40, 0x14));
    return g;
}

void StrokeGold(QPainter& p, const QPainterPath& path, qreal width) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    const QRectF box = path.boundingRect();
    p.setPen(QPen(QColor(10, 6, 4, 230), width + 2.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawPath(path);
    p.setPen(QPen(QBrush(Gold(box.top(), box.bottom())), width, Qt::SolidLine, Qt::FlatCap,
                  Qt::MiterJoin));
    p.drawPath(path);
    p.setPen(QPen(QColor(255, 236, 180, 90), 1.0));
    p.drawPath(path);
    p.restore();
}

void DrawSocket(QPainter& p, const QRectF& rect, qreal radius) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    QLinearGradient inside(0, rect.top(), 0, rect.bottom());
    inside.setColorAt(0.0, QColor(4, 3, 6));
    inside.setColorAt(1.0, QColor(18, 15, 22));
    p.fillPath(path, inside);
    p.setPen(QPen(QColor(255, 220, 150, 40), 1.0));
    // Inset by the corner radius so the light stays off the rounded corners; the half-pixel offset
    // keeps the 1 px line on one row.
    p.drawLine(QPointF(rect.left() + radius, rect.bottom() - 0.5),
               QPointF(rect.right() - radius, rect.bottom() - 0.5));
    p.setPen(QPen(QBrush(Gold(rect.top(), rect.bottom())), 1.2));
    p.drawPath(path);
    p.restore();
}

void Grain(QPainter& p, const QRect& area, int strength, uint32_t seed) {
    QImage noise(area.size(), QImage::Format_ARGB32_Premultiplied);
    Random rnd(seed);
    for (int y = 0; y < noise.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            // v is uniform in [-strength, strength]: positive values are premultiplied white at
            // alpha v, which lightens, and negative values are black at alpha -v, which darkens;
            // strength 6 gives 13 values.
            const int v = int(rnd.Next() % unsigned(2 * strength + 1)) - strength;
            row[x] = v >= 0 ? qRgba(v, v, v, v) : qRgba(0, 0, 0, -v);
        }
    }
    p.drawImage(area.topLeft(), noise);
}

QPainterPath Chamfered(const QRectF& r, qreal cut) {
    QPainterPath path;
    // Eight corners cut at 45 degrees; cut must not exceed half of the shorter side, or the edges
    // cross.
    path.moveTo(r.left() + cut, r.top());
    path.lineTo(r.right() - cut, r.top());
    path.lineTo(r.right(), r.top() + cut);
    path.lineTo(r.right(), r.bottom() - cut);
    path.lineTo(r.right() - cut, r.bottom());
    path.lineTo(r.left() + cut, r.bottom());
    path.lineTo(r.left(), r.bottom() - cut);
    path.lineTo(r.left(), r.top() + cut);
    path.closeSubpath();
    return path;
}

}  // namespace skin
