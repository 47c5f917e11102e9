// gendata: a seeded client folder for the demo and the benchmarks. The content
// mixes the four kinds whose bzip2 decode speeds differ most (random bytes,
// text-like lines, repetitive records, sparse blocks), so measurements are not
// flattered by one easy kind.
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A xorshift generator: the state is shifted and XORed three times per step. The same seed gives
// the same sequence of numbers and so the same folder, byte for byte.
struct Rng {
    uint64_t s;
    uint64_t Next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    // Both bounds are inclusive: Range(4096, 1048576) gives 4096 plus Next() modulo 1044481.
    uint64_t Range(uint64_t lo, uint64_t hi) { return lo + Next() % (hi - lo + 1); }
    // Log-uniform: as many files of 4-8 KiB as of 512 KiB-1 MiB, the way real
    // client folders skew small.
    uint64_t LogRange(uint64_t lo, uint64_t hi) {
        // The top 53 bits of a step, scaled by 2^-53, give a double in [0, 1) with every value
        // exact.
        const double u = static_cast<double>(Next() >> 11) * 0x1.0p-53;
        const double l = std::log(static_cast<double>(lo));
        // The upper end is hi + 1, so that a value just under it still reaches hi after
        // truncation. Example: lo 4096, hi 1048576 and u 0.5 give exp of the mean of the two logs,
        // about 65536, so half the draws fall below 64 KiB.
        const double h = std::log(static_cast<double>(hi) + 1);
        const auto v = static_cast<uint64_t>(std::exp(l + u * (h - l)));
        // Rounding in log and exp can land just outside the bounds; the clamp puts the value back
        // in.
        return v < lo ? lo : v > hi ? hi : v;
    }
};

// The list's length is taken with sizeof in Fill, so a word can be added here alone.
const char* const kWords[] = {"the",   "korvessa", "sword", "of",     "ancient", "realm",
                              "quest", "guild",    "mage",  "shadow", "river",   "stone",
                              "fire",  "north",    "gate",  "tower",  "and",     "a"};

// out is reused from file to file, so clear and reserve keep its buffer instead of allocating
// again; on return it holds exactly size bytes.
void Fill(Rng& rng, int kind, std::string& out, size_t size) {
    out.clear();
    out.reserve(size);
    switch (kind) {
        case 0:  // random: incompressible, the slowest to decode per output byte
            while (out.size() < size) {
                const uint64_t v = rng.Next();
                // Each step adds 8 raw bytes in the machine's byte order, so the string can run up
                // to 7 bytes past size.
                out.append(reinterpret_cast<const char*>(&v), 8);
            }
            break;
        case 1:  // text-like
            while (out.size() < size) {
                out += kWords[rng.Next() % (sizeof kWords / sizeof *kWords)];
                // About one word in nine ends a sentence with a full stop and a line break.
                out += rng.Next() % 9 == 0 ? ".\n" : " ";
            }
            break;
        case 2: {  // repetitive records with a counter
            // The counter starts at a random value; modulo 5000 it repeats record numbers every
            // 5000 lines.
            uint32_t n = static_cast<uint32_t>(rng.Next());
            while (out.size() < size) {
                out += "item=" + std::to_string(n++ % 5000) + ";flags=0x0f;pos=12,34,56\n";
            }
            break;
        }
        default:  // sparse: mostly zero blocks with a few random bytes
            out.assign(size, '\0');
            // Steps of 1 to 512 bytes set roughly one byte in 256; a set byte can itself be zero.
            for (size_t i = 0; i < size; i += 1 + rng.Next() % 512) {
                out[i] = static_cast<char>(rng.Next());
            }
            break;
    }
    // The resize trims the overshoot of the first three kinds, where the last word, record or 8
    // bytes can pass size.
    out.resize(size);
}

int Usage() {
    std::fprintf(
        stderr,
        "usage: gendata DIR [--files N] [--min BYTES] [--max BYTES] [--large K]\n"
        "               [--large-min BYTES] [--large-max BYTES] [--seed S]\n"
        "               [--log 0|1]\n"
        "--log 1 draws the sizes of the --files files log-uniformly instead of uniformly.\n");
    // Exit code 2 marks wrong usage.
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string dir = argv[1];
    uint64_t files = 200, minSize = 4096, maxSize = 1 << 20, large = 0;
    uint64_t largeMin = 11 << 20, largeMax = 24 << 20, seed = 1, logSizes = 0;
    // Options come in name and value pairs; a value that is not a number reads as 0.
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        const uint64_t v = std::strtoull(argv[i + 1], nullptr, 10);
        if (opt == "--files")
            files = v;
        else if (opt == "--min")
            minSize = v;
        else if (opt == "--max")
            maxSize = v;
        else if (opt == "--large")
            large = v;
        else if (opt == "--large-min")
            largeMin = v;
        else if (opt == "--large-max")
            largeMax = v;
        else if (opt == "--seed")
            seed = v;
        else if (opt == "--log")
            logSizes = v;
        else
            return Usage();
    }
    // An odd count of arguments after DIR means a name without its value.
    if ((argc - 2) % 2 != 0 || minSize > maxSize || largeMin > largeMax) return Usage();
    // The seed is multiplied by an odd constant and 1 is added, so seeds 1, 2, 3 start far apart.
    Rng rng{seed * 0x9E3779B97F4A7C15ull + 1};
    std::string data;
    uint64_t total = 0, byKind[4] = {};
    const uint64_t count = files + large;
    for (uint64_t i = 0; i < count; ++i) {
        // The first files indices are ordinary files; the large ones follow.
        const bool isLarge = i >= files;
        const uint64_t size = isLarge    ? rng.Range(largeMin, largeMax)
                              : logSizes ? rng.LogRange(minSize, maxSize)
                                         : rng.Range(minSize, maxSize);
        // Kinds go round by index, so by count each kind is about a quarter of the files.
        const int kind = static_cast<int>(i % 4);
        Fill(rng, kind, data, size);
        // Ordinary files are spread over 16 folders, set0 to set15, by index; large ones all go to
        // packs.
        const std::string folder = dir + "/data/set" + std::to_string(i % 16);
        // This runs for every file; it does nothing when the folder is already there.
        std::filesystem::create_directories(isLarge ? dir + "/packs" : folder);
        const std::string path = isLarge ? dir + "/packs/pack" + std::to_string(i) + ".pak"
                                         : folder + "/file" + std::to_string(i) + ".dat";
        // The stream is a temporary, so the file is closed by the end of this statement.
        std::ofstream(path, std::ios::binary).write(data.data(), static_cast<long>(data.size()));
        total += size;
        byKind[kind] += size;
    }
    std::printf(
        "gendata: %llu files, %.1f MB (random %.0f%%, text %.0f%%, repetitive %.0f%%, "
        "sparse %.0f%%)\n",
        static_cast<unsigned long long>(count), static_cast<double>(total) / 1e6,
        100.0 * static_cast<double>(byKind[0]) / static_cast<double>(total ? total : 1),
        100.0 * static_cast<double>(byKind[1]) / static_cast<double>(total ? total : 1),
        100.0 * static_cast<double>(byKind[2]) / static_cast<double>(total ? total : 1),
        100.0 * static_cast<double>(byKind[3]) / static_cast<double>(total ? total : 1));
    return 0;
}
