#pragma once
// MD5 digests, made by the system's library (platform/Hash.h).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Hash.h"

namespace korv {

using Digest = std::array<uint8_t, 16>;

// A copy continues from the same state: a digest can be taken back to it.
class Md5 {
  public:
    // Each returns false only if the library reports a failure.
    bool Init() { return state_.Init(); }
    bool Update(const void* data, size_t size) { return state_.Update(data, size); }
    bool Final(Digest& digest) { return state_.Final(digest.data()); }

  private:
    HashState state_{HashAlgorithm::Md5};
};

std::string DigestToHex(const Digest& digest);  // 32 lowercase digits
Digest Md5Of(std::string_view bytes);

}  // namespace korv
