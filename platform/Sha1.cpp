/*
 * Computes a SHA-1 digest of a byte range in one call through HashState, asserting that
 * initialising, updating and finalising all succeed.
 */
#include "Sha1.h"

#include "Exception.h"
#include "Hash.h"

namespace korv {

std::array<uint8_t, 20> Sha1Of(std::string_view bytes) {
    static_assert(DigestSize(HashAlgorithm::Sha1) == 20);
    std::array<uint8_t, 20> digest{};
    HashState sha1(HashAlgorithm::Sha1);
    const bool ok =
        sha1.Init() && sha1.Update(bytes.data(), bytes.size()) && sha1.Final(digest.data());
    KORV_ASSERT(ok, "Sha1Of", "Sha1");
    return digest;
}

}  // namespace korv
