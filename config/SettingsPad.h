#pragma once
// The table the settings block is XORed with, shared by the launcher and packsmith.

#include <array>
#include <cstddef>
#include <cstdint>

namespace korv {

inline constexpr size_t kSettingsPadSize = 512;

extern const std::array<uint8_t, kSettingsPadSize> SettingsPad;

// XORs byte i with SettingsPad[i % 512]; applying it twice gives the bytes back.
void ApplySettingsPad(char* bytes, size_t count);

}  // namespace korv
