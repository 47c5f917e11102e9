#pragma once
// MD5 digests (OpenSSL's libcrypto is used only behind this header).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace korv {

using Digest = std::array<uint8_t, 16>;

class Md5 {
  public:
    Md5();
    ~Md5();
    // A copy continues from the same state: a digest can be taken back to it.
    Md5(const Md5& other);
    Md5& operator=(const Md5& other);

    // Each returns false only if the library reports a failure.
    bool Init();
    bool Update(const void* data, size_t size);
    bool Final(Digest& digest);

  private:
    struct Context;
    std::unique_ptr<Context> ctx_;
};

std::string DigestToHex(const Digest& digest);  // 32 lowercase digits
Digest Md5Of(std::string_view bytes);

}  // namespace korv
