#pragma once
// Synthetic pictures for the skin core's tests, and a stand-in PNG decoder:
// the core decodes through whatever the front end registers, so its own tests
// need no image library.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "skincore/PngDecoder.h"

namespace korv {
// Readable failures.
void PrintTo(const Rect& rect, std::ostream* out);
void PrintTo(const Picture& picture, std::ostream* out);
}  // namespace korv

namespace korv::test {

Picture Solid(int width, int height, uint32_t argb);

// A picture whose every pixel differs from its neighbours (seeded), alpha 255
// unless alpha is given.
Picture Pattern(int width, int height, int seed, int alpha = 255);

// Bytes the stand-in decoder turns into Solid(width, height, argb): a PNG
// signature and IHDR chunk, then the colour.
std::string FakePng(int width, int height, uint32_t argb);

// Registers the stand-in decoder for its lifetime.
class FakePngDecoder {
  public:
    FakePngDecoder();
    ~FakePngDecoder();
    FakePngDecoder(const FakePngDecoder&) = delete;
    FakePngDecoder& operator=(const FakePngDecoder&) = delete;

  private:
    PngDecodeFn previous_;
};

// Frames of an animation, each a different pattern with frame 0's alpha; and
// the strip a skin stores for them: frame 0 on top, then the XOR of each
// frame's colour bytes with the previous one's under junk alpha.
std::vector<Picture> AnimationFrames(int width, int height, int count, int seed);
Picture StripOf(const std::vector<Picture>& frames);

}  // namespace korv::test
