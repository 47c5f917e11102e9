/*
 * Builds synthetic pictures and PNG-like byte strings for the skin core's tests, plus a decoder
 * that reads those bytes back. FakePng writes a PNG signature, an IHDR chunk with width and
 * height, a zero CRC and then the ARGB colour. DecodeFake is registered by FakePngDecoder for that
 * object's lifetime; it reads the dimensions through PngDimensions and the colour at kColourAt,
 * and returns a Solid picture. AnimationFrames and StripOf produce frames and the XOR-coded strip
 * that the button core splits.
 */
#include "CoreFixtures.h"

#include <cstring>

#include "platform/ImagePack.h"

namespace korv {

void PrintTo(const Rect& rect, std::ostream* out) {
    *out << "(" << rect.left << ", " << rect.top << ", " << rect.right << ", " << rect.bottom
         << ")";
}

void PrintTo(const Picture& picture, std::ostream* out) {
    *out << picture.width << "x" << picture.height;
}

}  // namespace korv

namespace korv::test {

namespace {

void PutBigEndian(std::string& out, uint32_t value) {
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

uint32_t GetBigEndian(const unsigned char* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// 8 + 8 + 13 + 4 = 33, so FakePng's output is 37 bytes long, with the colour in the last four.
constexpr size_t kColourAt = 8 + 8 + 13 + 4;  // signature, IHDR length/type, data, CRC

std::optional<Picture> DecodeFake(const void* data, size_t size) {
    const std::string_view bytes(static_cast<const char*>(data), size);
    uint32_t width = 0;
    uint32_t height = 0;
    // Decoding needs PngDimensions to accept the header, and four colour bytes after offset 33.
    if (!PngDimensions(bytes, width, height) || size < kColourAt + 4) return std::nullopt;
    const uint32_t argb =
        GetBigEndian(reinterpret_cast<const unsigned char*>(bytes.data()) + kColourAt);
    return Solid(static_cast<int>(width), static_cast<int>(height), argb);
}

}  // namespace

Picture Solid(int width, int height, uint32_t argb) {
    return Picture(width, height, argb);
}

Picture Pattern(int width, int height, int seed, int alpha) {
    Picture p(width, height);
    // The seed alters the starting state. Each pixel steps the state once and keeps 24 bits of it
    // under the given alpha.
    uint32_t state = 2166136261u ^ static_cast<uint32_t>(seed);
    for (uint32_t& pixel : p.pixels) {
        state = state * 16777619u + 0x9E3779B9u;
        pixel = (static_cast<uint32_t>(alpha) << 24) | (state >> 8);
    }
    return p;
}

std::string FakePng(int width, int height, uint32_t argb) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    PutBigEndian(out, 13);
    out += "IHDR";
    PutBigEndian(out, static_cast<uint32_t>(width));
    PutBigEndian(out, static_cast<uint32_t>(height));
    out += std::string("\x08\x06\x00\x00\x00", 5);
    PutBigEndian(out, 0);  // the stand-in reads no CRC
    PutBigEndian(out, argb);
    return out;
}

// Saves the decoder currently in place so the destructor can restore it; nested instances unwind
// in reverse order.
FakePngDecoder::FakePngDecoder() : previous_(CurrentPngDecoder()) {
    SetPngDecoder(&DecodeFake);
}

FakePngDecoder::~FakePngDecoder() {
    SetPngDecoder(previous_);
}

std::vector<Picture> AnimationFrames(int width, int height, int count, int seed) {
    std::vector<Picture> frames;
    // Seeded with seed * 1000 - 1, a value that no frame seed seed * 1000 + k can equal. Every
    // frame takes its alpha byte from this pattern.
    const Picture alpha = Pattern(width, height, seed * 1000 - 1);
    for (int k = 0; k < count; ++k) {
        Picture frame = Pattern(width, height, seed * 1000 + k);
        for (size_t i = 0; i < frame.pixels.size(); ++i) {
            frame.pixels[i] = (frame.pixels[i] & 0x00FFFFFFu) | (alpha.pixels[i] & 0xFF000000u);
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

Picture StripOf(const std::vector<Picture>& frames) {
    // frames must be non-empty, and every frame must be the same size as frames[0].
    const int w = frames.front().width;
    const int h = frames.front().height;
    Picture strip(w, h * static_cast<int>(frames.size()));
    const size_t block = static_cast<size_t>(w) * static_cast<size_t>(h);
    // Frame 0 is stored whole, alpha included.
    std::memcpy(strip.pixels.data(), frames[0].pixels.data(), block * sizeof(uint32_t));
    for (size_t k = 1; k < frames.size(); ++k) {
        for (size_t i = 0; i < block; ++i) {
            const uint32_t diff = (frames[k].pixels[i] ^ frames[k - 1].pixels[i]) & 0x00FFFFFFu;
            // The alpha of the coded blocks is unrelated filler (75 for k 1 and i 2, for example),
            // so a decoder must ignore it.
            strip.pixels[k * block + i] = diff | ((static_cast<uint32_t>(i * 37 + k) & 0xFF) << 24);
        }
    }
    return strip;
}

}  // namespace korv::test
