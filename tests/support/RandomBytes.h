#pragma once
// Incompressible test data that is the same on every run.

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace korv::test {

inline std::string RandomBytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    std::mt19937 random(seed);
    for (size_t i = 0; i < size; i += 4) {
        const uint32_t v = random();
        std::memcpy(&bytes[i], &v, std::min<size_t>(4, size - i));
    }
    return bytes;
}

}  // namespace korv::test
