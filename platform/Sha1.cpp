#include "Sha1.h"

#include <openssl/evp.h>

#include "Exception.h"

namespace korv {

std::array<uint8_t, 20> Sha1Of(std::string_view bytes) {
    std::array<uint8_t, 20> digest{};
    unsigned int length = 0;
    const bool ok =
        EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha1(), nullptr) == 1 &&
        length == digest.size();
    KORV_ASSERT(ok, "EVP_Digest(EVP_sha1()) == 1", "Sha1");
    return digest;
}

}  // namespace korv
