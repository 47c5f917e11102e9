#pragma once
// Contents whose bzip2 streams stress the block splitter: many blocks from a
// few KiB of stream, and blocks that hold a false block magic.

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

// Bytes whose block symbol map spells the block magic: the used groups 2, 3,
// 7, 9 and 15 (0x3141) and the maps of groups 2 and 3 (0x5926, 0x5359). Every
// block of it holds a false magic 105 bits after its own. No byte repeats four
// times, so the run encoding adds no symbols.
inline std::string Planted(size_t size, uint64_t seed) {
    static const unsigned char alphabet[] = {0x21, 0x23, 0x24, 0x27, 0x2A, 0x2D, 0x2E, 0x31, 0x33,
                                             0x36, 0x37, 0x39, 0x3B, 0x3C, 0x3F, 0x70, 0x90, 0xF0};
    std::vector<std::string> words;
    for (int i = 0; i < 40; ++i) {
        std::string w;
        for (int j = 0; j < 6; ++j) w += static_cast<char>(alphabet[Next(seed) % sizeof alphabet]);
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
        put(static_cast<char>(alphabet[i++ % sizeof alphabet]));
        for (char c : words[Next(seed) % words.size()]) put(c);
    }
    out.resize(size);
    return out;
}

}  // namespace korv::test
