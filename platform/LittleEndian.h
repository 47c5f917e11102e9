#pragma once
// Little-endian integers at any byte address, as the program's file formats
// store them. Byte by byte, so alignment and the host's byte order never
// matter; compilers turn these into single loads and stores.

#include <cstddef>
#include <cstdint>
#include <string>

namespace korv {

namespace detail {

template <typename T>
T ReadLE(const void* p) {
    const auto* b = static_cast<const unsigned char*>(p);
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) value = static_cast<T>(value | T{b[i]} << (8 * i));
    return value;
}

template <typename T>
void WriteLE(void* p, T value) {
    auto* b = static_cast<unsigned char*>(p);
    for (size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<unsigned char>(value >> (8 * i));
}

template <typename T>
void AppendLE(std::string& out, T value) {
    char bytes[sizeof(T)];
    WriteLE(bytes, value);
    out.append(bytes, sizeof bytes);
}

}  // namespace detail

inline uint16_t ReadLE16(const void* p) {
    return detail::ReadLE<uint16_t>(p);
}
inline uint32_t ReadLE32(const void* p) {
    return detail::ReadLE<uint32_t>(p);
}
inline uint64_t ReadLE64(const void* p) {
    return detail::ReadLE<uint64_t>(p);
}

inline void WriteLE16(void* p, uint16_t value) {
    detail::WriteLE(p, value);
}
inline void WriteLE32(void* p, uint32_t value) {
    detail::WriteLE(p, value);
}
inline void WriteLE64(void* p, uint64_t value) {
    detail::WriteLE(p, value);
}

inline void AppendLE16(std::string& out, uint16_t value) {
    detail::AppendLE(out, value);
}
inline void AppendLE32(std::string& out, uint32_t value) {
    detail::AppendLE(out, value);
}
inline void AppendLE64(std::string& out, uint64_t value) {
    detail::AppendLE(out, value);
}

}  // namespace korv
