#pragma once
// SHA-1 digests, made by the system's library (Hash.h).

#include <array>
#include <cstdint>
#include <string_view>

namespace korv {

std::array<uint8_t, 20> Sha1Of(std::string_view bytes);

}  // namespace korv
