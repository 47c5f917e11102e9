#pragma once
// PNG files with known pixels, for every PNG reader the programs use (Qt's on
// Linux, WIC on Windows): two small fixtures with alpha 0, 128 and 255, one of
// them a palette picture with transparency, and pictures of the default skin.
// The values are the files' own (straight alpha, 0xAARRGGBB), as a plain PNG
// decoder gives them.

#include <cstdint>
#include <vector>

namespace korv::test {

struct PngPixel {
    int x, y;
    uint32_t argb;
};

struct PngSample {
    const char* path;  // below the source folder
    int width, height;
    std::vector<PngPixel> pixels;
};

inline const std::vector<PngSample>& PngSamples() {
    static const std::vector<PngSample> samples = {
        {"tests/fixtures/png/rgba.png",
         3,
         2,
         {{0, 0, 0xFFFF0000},
          {1, 0, 0x8000FF00},
          {2, 0, 0x000000FF},
          {0, 1, 0xFFFFFFFF},
          {1, 1, 0x80808080},
          {2, 1, 0x000A141E}}},
        {"tests/fixtures/png/palette.png",
         3,
         1,
         {{0, 0, 0xFFFF0000}, {1, 0, 0x8000FF00}, {2, 0, 0x000000FF}}},
        {"skin/pack/background.png",
         800,
         600,
         {{0, 0, 0x00000000},
          {799, 599, 0x00000000},
          {400, 300, 0xFF1B1429},
          {266, 150, 0xFF1A1225},
          {160, 480, 0xFF131018},
          {600, 200, 0xFF2B2041}}},
        {"skin/pictures/CloseBtn.up.png",
         12,
         11,
         {{0, 0, 0x00000000}, {6, 5, 0xFFD5AC60}, {4, 2, 0xFF3C2F23}, {2, 8, 0xFF2F241D}}},
        {"skin/pack/StartBtn.en.up.png",
         198,
         40,
         {{0, 0, 0x00000000}, {99, 20, 0xFF781610}, {66, 10, 0xFF9C352E}, {148, 13, 0xFF922B25}}},
    };
    return samples;
}

}  // namespace korv::test
