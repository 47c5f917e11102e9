/*
 * Builds the synthetic pictures the widget tests compare against, and gives gtest readable
 * printouts of Qt rectangles, sizes and images. Solid, AnimationFrames and StripOf make 32-bit
 * ARGB images with straight alpha. SavePng writes an image in whatever PNG encoding its format
 * leads Qt to choose. FindColour scans a composed picture for one RGB colour. AnimationFrames and
 * StripOf together give frames and the strip a skin stores for them, which the button tests split
 * back and compare with the frames.
 */
#include "Pictures.h"

#include <QBuffer>
#include <stdexcept>

// Right and bottom are printed as exclusive edges, matching what Ltrb takes: QRect(2, 30, 50, 8)
// prints as (2, 30, 52, 38).
void PrintTo(const QRect& rect, std::ostream* out) {
    *out << "(" << rect.left() << ", " << rect.top() << ", " << rect.left() + rect.width() << ", "
         << rect.top() + rect.height() << ")";
}

void PrintTo(const QSize& size, std::ostream* out) {
    *out << size.width() << "x" << size.height();
}

// A null image returns early, so no pixel is read from it.
void PrintTo(const QImage& image, std::ostream* out) {
    if (image.isNull()) {
        *out << "no picture";
        return;
    }
    *out << image.width() << "x" << image.height() << " picture, top-left #" << std::hex
         << image.pixel(0, 0) << std::dec;
}

namespace korv::test {

QImage Solid(int width, int height, QRgb colour) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

std::string SavePng(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A failed write throws instead of returning empty bytes.
    if (!image.save(&buffer, "PNG")) throw std::runtime_error("Qt cannot write this PNG");
    return bytes.toStdString();
}

QRect Ltrb(int left, int top, int right, int bottom) {
    return QRect(left, top, right - left, bottom - top);
}

ColourArea FindColour(const QImage& image, QRgb colour) {
    ColourArea area;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Masking alpha off lets a pixel of the colour match at any alpha. Bounds starts null
            // and QRect's union ignores a null rectangle, so the first match sets it; with no
            // match at all, bounds stays null and count stays 0.
            if ((image.pixel(x, y) & RGB_MASK) != (colour & RGB_MASK)) continue;
            area.bounds |= QRect(x, y, 1, 1);
            ++area.count;
        }
    }
    return area;
}

std::vector<QImage> AnimationFrames(int width, int height, int count, int seed) {
    std::vector<QImage> frames;
    for (int k = 0; k < count; ++k) {
        QImage frame(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Alpha does not depend on k, so every frame shares frame 0's alpha.
                const int alpha = (x * 7 + y * 13 + seed) & 0xFF;
                frame.setPixel(x, y,
                               qRgba((x * 6 + k * 50 + seed) & 0xFF, (y * 8 + k * 91) & 0xFF,
                                     ((x ^ y) * 3 + k * 7 + seed * 5) & 0xFF, alpha));
            }
        }
        frames.push_back(frame);
    }
    return frames;
}

QImage StripOf(const std::vector<QImage>& frames) {
    // This reads frames[0], so it needs at least one frame, and every frame must be that frame's
    // size.
    const int w = frames[0].width();
    const int h = frames[0].height();
    QImage strip(w, h * static_cast<int>(frames.size()), QImage::Format_ARGB32);
    for (size_t k = 0; k < frames.size(); ++k) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                QRgb pixel = frames[k].pixel(x, y);
                // Rows after frame 0 hold the RGB XOR with the previous frame under a fixed alpha
                // byte. XORing the rows back in order rebuilds each frame's colours, and the alpha
                // comes from frame 0.
                if (k > 0) pixel = ((pixel ^ frames[k - 1].pixel(x, y)) & RGB_MASK) | 0x5A000000u;
                strip.setPixel(x, static_cast<int>(k) * h + y, pixel);
            }
        }
    }
    return strip;
}

}  // namespace korv::test
