/*
 * Turns MD5 digests into lowercase text and hashes one whole byte string at a time, asserting if
 * the library reports a failure.
 */
#include "Md5.h"

#include "platform/Exception.h"

namespace korv {

std::string DigestToHex(const Digest& digest) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        // High nibble first, so the byte 0xa5 becomes "a5".
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

Digest Md5Of(std::string_view bytes) {
    Md5 md5;
    Digest d{};
    const bool ok = md5.Init() && md5.Update(bytes.data(), bytes.size()) && md5.Final(d);
    KORV_ASSERT(ok, "Md5Of", "Md5");
    return d;
}

}  // namespace korv
