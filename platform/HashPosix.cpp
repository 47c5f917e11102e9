// The low-level MD5 calls are what the digests have always been made with; they
// are deprecated in OpenSSL 3 only in favour of the EVP layer, which does the same.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/md5.h>
#include <openssl/sha.h>

#include "platform/Hash.h"

namespace korv {

struct HashState::State {
    MD5_CTX md5;
    SHA_CTX sha1;
};

HashState::HashState(HashAlgorithm algorithm)
    : algorithm_(algorithm), state_(std::make_unique<State>()) {}

HashState::~HashState() = default;

HashState::HashState(const HashState& other)
    : algorithm_(other.algorithm_), state_(std::make_unique<State>(*other.state_)) {}

HashState& HashState::operator=(const HashState& other) {
    algorithm_ = other.algorithm_;
    *state_ = *other.state_;
    return *this;
}

bool HashState::Init() {
    return algorithm_ == HashAlgorithm::Md5 ? MD5_Init(&state_->md5) == 1
                                            : SHA1_Init(&state_->sha1) == 1;
}

bool HashState::Update(const void* data, size_t size) {
    return algorithm_ == HashAlgorithm::Md5 ? MD5_Update(&state_->md5, data, size) == 1
                                            : SHA1_Update(&state_->sha1, data, size) == 1;
}

bool HashState::Final(uint8_t* digest) {
    return algorithm_ == HashAlgorithm::Md5 ? MD5_Final(digest, &state_->md5) == 1
                                            : SHA1_Final(digest, &state_->sha1) == 1;
}

}  // namespace korv
