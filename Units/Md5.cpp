// The low-level MD5 calls are what the digests have always been made with; they
// are deprecated in OpenSSL 3 only in favour of the EVP layer, which does the same.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "Md5.h"

#include <openssl/md5.h>

namespace korv {

struct Md5::Context {
    MD5_CTX c;
};

Md5::Md5() : ctx_(std::make_unique<Context>()) {}
Md5::~Md5() = default;

Md5::Md5(const Md5& other) : ctx_(std::make_unique<Context>(*other.ctx_)) {}

Md5& Md5::operator=(const Md5& other) {
    *ctx_ = *other.ctx_;
    return *this;
}

bool Md5::Init() {
    return MD5_Init(&ctx_->c) == 1;
}

bool Md5::Update(const void* data, size_t size) {
    return MD5_Update(&ctx_->c, data, size) == 1;
}

bool Md5::Final(Digest& digest) {
    return MD5_Final(digest.data(), &ctx_->c) == 1;
}

std::string DigestToHex(const Digest& digest) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

Digest Md5Of(std::string_view bytes) {
    Digest d{};
    MD5(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d.data());
    return d;
}

}  // namespace korv
