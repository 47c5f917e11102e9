/*
 * Encodes a single-colour RGBA image as a minimal PNG by hand. SolidPng builds the raw scanlines,
 * Stored wraps them in an uncompressed zlib stream, and AppendChunk frames each chunk with its
 * length and CRC. The byte helpers write big-endian, as PNG requires.
 */
#include "tests/support/TinyPng.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace korv::test {

namespace {

void AppendBE32(std::string& out, uint32_t value) {
    // 0x11223344 becomes the bytes 11 22 33 44.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

uint32_t Crc32(std::string_view bytes) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            // The table is built once, on the first call, for the reflected CRC-32 with polynomial
            // 0xEDB88320, the checksum PNG chunks carry.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    // The initial value and final inversion make the CRC of empty input 0.
    return c ^ 0xFFFFFFFFu;
}

uint32_t Adler32(std::string_view bytes) {
    uint32_t a = 1, b = 0;
    for (unsigned char c : bytes) {
        // This is the Adler-32 used by zlib. For "a" (97), a = 98 and b = 98, giving 0x00620062.
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

void AppendChunk(std::string& out, const char* type, std::string_view data) {
    AppendBE32(out, static_cast<uint32_t>(data.size()));
    // The CRC covers the type and data but not the length.
    const std::string body = std::string(type, 4) + std::string(data);
    out += body;
    AppendBE32(out, Crc32(body));
}

// A zlib stream of stored blocks.
std::string Stored(std::string_view raw) {
    // 0x78 0x01 means deflate with a 32 KiB window. 0x7801 = 30721 = 31 × 991, the multiple of 31
    // that zlib checks.
    std::string out = "\x78\x01";
    size_t pos = 0;
    // A do-while loop, so empty input still gets one final empty block.
    do {
        const size_t n = std::min<size_t>(raw.size() - pos, 0xFFFF);
        const bool last = pos + n == raw.size();
        // The first byte is 1 for the final block, and its type bits 00 mean stored. The length
        // and its ones' complement follow, low byte first. 70000 bytes become blocks of 65535 and
        // 4465.
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<char>(n & 0xFF));
        out.push_back(static_cast<char>(n >> 8));
        out.push_back(static_cast<char>(~n & 0xFF));
        out.push_back(static_cast<char>((~n >> 8) & 0xFF));
        out.append(raw.substr(pos, n));
        pos += n;
    } while (pos < raw.size());
    AppendBE32(out, Adler32(raw));
    return out;
}

}  // namespace

std::string SolidPng(uint32_t width, uint32_t height, uint32_t rgba) {
    // Each scanline is one filter byte plus 4 bytes per pixel, so a width of 2 gives 9 bytes.
    std::string row(1, '\0');  // filter type None
    // rgba is written big-endian, so 0x336699FF is R 0x33, G 0x66, B 0x99, A 0xFF.
    for (uint32_t x = 0; x < width; ++x) AppendBE32(row, rgba);
    std::string raw;
    raw.reserve(row.size() * height);
    for (uint32_t y = 0; y < height; ++y) raw += row;

    std::string header;
    AppendBE32(header, width);
    AppendBE32(header, height);
    // Bit depth 8, colour type 6 (RGBA), compression 0, filter 0, interlace 0.
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace

    std::string png("\x89PNG\r\n\x1a\n", 8);
    AppendChunk(png, "IHDR", header);
    AppendChunk(png, "IDAT", Stored(raw));
    AppendChunk(png, "IEND", "");
    return png;
}

}  // namespace korv::test
