#pragma once
// Small synthetic pictures for the widget tests, and ways to find a colour in a
// composed one.

#include <QImage>
#include <QRect>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// Readable failures: gtest finds these next to the Qt types.
void PrintTo(const QRect& rect, std::ostream* out);
void PrintTo(const QSize& size, std::ostream* out);
void PrintTo(const QImage& image, std::ostream* out);

namespace korv::test {

// A picture of one colour (straight ARGB).
QImage Solid(int width, int height, QRgb colour);

// The PNG file Qt writes for image, in its own format (palette, 16-bit...).
std::string SavePng(const QImage& image);

// The rectangle from its edges; right and bottom lie outside, as in a TRect.
QRect Ltrb(int left, int top, int right, int bottom);

// The smallest rectangle holding every pixel of that colour (alpha ignored),
// and how many pixels there are.
struct ColourArea {
    QRect bounds;
    int64_t count = 0;
    // The bounds are filled with the colour, with no pixel missing.
    bool Solid() const { return count == int64_t{bounds.width()} * bounds.height(); }
};
ColourArea FindColour(const QImage& image, QRgb colour);

// Frames of an animation with a different pattern each, frame 0's alpha in all
// of them; and the strip a skin stores for them: frame 0 on top, then the XOR
// of each frame's colour bytes with the previous one's under junk alpha.
std::vector<QImage> AnimationFrames(int width, int height, int count, int seed);
QImage StripOf(const std::vector<QImage>& frames);

}  // namespace korv::test
