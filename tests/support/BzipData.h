#pragma once
// Contents whose bzip2 streams stress the block splitter: many blocks from a
// few KiB of stream, and blocks that hold a false block or end magic.

#include <cstdint>
#include <string>
#include <vector>

namespace korv::test {

inline uint64_t Next(uint64_t& x) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    return x;
}

// Lines of a small vocabulary: many blocks at level 1 from a few KiB of stream.
inline std::string Lines(size_t size, uint64_t seed) {
    std::string out;
    while (out.size() < size) out += "record " + std::to_string(Next(seed) % 16) + ";\n";
    out.resize(size);
    return out;
}

inline constexpr uint64_t kBlockMagic = 0x314159265359;
inline constexpr uint64_t kEndMagic = 0x177245385090;

// Bytes whose block symbol map spells a magic: the map of used byte groups
// holds its first 16 bits, the maps of the first two used groups the rest (for
// the block magic: groups 2, 3, 7, 9 and 15, then 0x5926 and 0x5359). Every
// block of it holds the magic 105 bits after its own. No byte repeats four
// times, so the run encoding adds no symbols.
inline std::string Planted(size_t size, uint64_t seed, uint64_t magic = kBlockMagic) {
    std::vector<unsigned char> alphabet;
    const auto groups = static_cast<unsigned>(magic >> 32);
    unsigned mapped = 0;
    for (unsigned g = 0; g < 16; ++g) {
        if (!((groups >> (15 - g)) & 1)) continue;
        // Groups past the second need one byte each; the first byte will do.
        unsigned map = 0x8000;
        if (mapped < 2) map = static_cast<unsigned>(magic >> (16 - 16 * mapped)) & 0xFFFF;
        ++mapped;
        for (unsigned b = 0; b < 16; ++b) {
            if ((map >> (15 - b)) & 1) alphabet.push_back(static_cast<unsigned char>(g * 16 + b));
        }
    }
    std::vector<std::string> words;
    for (int i = 0; i < 40; ++i) {
        std::string w;
        for (int j = 0; j < 6; ++j) w += static_cast<char>(alphabet[Next(seed) % alphabet.size()]);
        words.push_back(w);
    }
    std::string out;
    size_t i = 0;
    auto put = [&](char c) {
        const size_t n = out.size();
        if (n >= 3 && out[n - 1] == c && out[n - 2] == c && out[n - 3] == c) return;
        out += c;
    };
    while (out.size() < size) {
        // Every symbol in every block: each comes round every few hundred bytes.
        put(static_cast<char>(alphabet[i++ % alphabet.size()]));
        for (char c : words[Next(seed) % words.size()]) put(c);
    }
    out.resize(size);
    return out;
}

}  // namespace korv::test
