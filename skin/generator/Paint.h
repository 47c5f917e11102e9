#pragma once
// Drawing helpers shared by every picture of the skin: canvases, saving in the
// formats the launcher expects, blur, the gold of the frames, and a repeatable
// random source (the same skin comes out on every run).

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cstdint>
#include <vector>

namespace skin {

// A transparent premultiplied canvas, the format QPainter draws fastest and best.
QImage NewCanvas(QSize size);

// 8-bit RGBA with straight alpha, or 8-bit RGB for pictures the launcher draws
// without alpha (the progress bars' background and bar). Raises
// std::runtime_error when the file cannot be written.
enum class PngKind { Rgba, Rgb };
void SavePng(const QImage& image, const QString& path, PngKind kind);

// An animated picture as one strip: frame 0 on top, then for every further frame
// the XOR of its colour bytes with the frame before it. Frame 0's alpha serves
// every frame; the alpha of the other blocks is left opaque so that nothing
// that premultiplies the image can touch their colour bytes.
QImage XorStrip(const std::vector<QImage>& frames);

// A box blur run three times (close to a Gaussian) over a premultiplied image.
QImage Blurred(const QImage& image, int radius);

// A drop shadow of a shape: its silhouette, moved and blurred.
void DrawShadow(QPainter& p, QSize canvas, const QPainterPath& shape, QPointF offset, int radius,
                int alpha);

// Polished gold running from light at y0 to dark at y1 and back up.
QLinearGradient Gold(qreal y0, qreal y1);

// A gold frame along a path: a dark outer line, the gold band and a light inner
// edge, the way a bevelled metal rim catches light from above.
void StrokeGold(QPainter& p, const QPainterPath& path, qreal width);

// A recessed socket for a control: dark inside, shadowed at the top, lit at
// the bottom edge, with a thin gold rim.
void DrawSocket(QPainter& p, const QRectF& rect, qreal radius);

// Fine grain over what is already drawn inside clip, so that large flat areas
// read as stone and do not band.
void Grain(QPainter& p, const QRect& area, int strength, uint32_t seed);

// xorshift32: fixed on every platform, unlike the standard distributions.
class Random {
  public:
    explicit Random(uint32_t seed) : state_(seed ? seed : 0x9e3779b9u) {}
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // Uniform in [0, 1).
    double Unit() { return (Next() >> 8) / double(1u << 24); }
    double Range(double lo, double hi) { return lo + (hi - lo) * Unit(); }

  private:
    uint32_t state_;
};

// A path of a rectangle with its corners cut at 45 degrees.
QPainterPath Chamfered(const QRectF& r, qreal cut);

}  // namespace skin
