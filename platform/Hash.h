#pragma once
// MD5 and SHA-1 from the system's own library: OpenSSL's libcrypto on POSIX,
// CNG (bcrypt) on Windows. Every digest the program makes goes through here.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace korv {

enum class HashAlgorithm { Md5, Sha1 };

inline constexpr size_t DigestSize(HashAlgorithm algorithm) {
    return algorithm == HashAlgorithm::Md5 ? 16 : 20;
}

class HashState {
  public:
    explicit HashState(HashAlgorithm algorithm);
    ~HashState();
    // A copy continues from the same state: a digest can be taken back to it.
    HashState(const HashState& other);
    HashState& operator=(const HashState& other);

    // Each returns false only if the library reports a failure. Init starts a
    // digest (again); Final writes DigestSize(algorithm) bytes and ends it, so
    // the next digest starts with Init.
    bool Init();
    bool Update(const void* data, size_t size);
    bool Final(uint8_t* digest);

  private:
    struct State;
    HashAlgorithm algorithm_;
    std::unique_ptr<State> state_;
};

}  // namespace korv
