// MD5 and SHA-1 as the system's library makes them, against the published test
// vectors (RFC 1321, FIPS 180), whole and fed in pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Units/Md5.h"
#include "platform/Hash.h"
#include "platform/Sha1.h"

namespace korv::test {
namespace {

// This makes lowercase hex, two digits per byte with the high nibble first; 0xAB gives "ab".
std::string Hex(const uint8_t* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

// Feeds bytes in pieces of the given size (0: all at once).
std::string DigestInPieces(HashAlgorithm algorithm, const std::string& bytes, size_t piece) {
    HashState state(algorithm);
    EXPECT_TRUE(state.Init());
    // at == 0 forces one Update even for empty input, where n is 0. With piece 0, the single
    // Update takes everything and the loop breaks. With 5 bytes in pieces of 3, the calls are
    // Update(3) then Update(2).
    for (size_t at = 0; at < bytes.size() || at == 0; at += piece) {
        const size_t n = piece == 0 ? bytes.size() : std::min(piece, bytes.size() - at);
        EXPECT_TRUE(state.Update(bytes.data() + at, n));
        if (piece == 0) break;
    }
    // The buffer is sized to the algorithm's digest: 16 bytes for MD5, 20 for SHA-1.
    std::vector<uint8_t> digest(DigestSize(algorithm));
    EXPECT_TRUE(state.Final(digest.data()));
    return Hex(digest.data(), digest.size());
}

struct Vector {
    HashAlgorithm algorithm;
    std::string input;
    const char* digest;
};

const std::string kDigits = "1234567890";

const Vector kVectors[] = {
    {HashAlgorithm::Md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {HashAlgorithm::Md5, "a", "0cc175b9c0f1b6a831c399e269772661"},
    {HashAlgorithm::Md5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {HashAlgorithm::Md5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {HashAlgorithm::Md5, "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {HashAlgorithm::Md5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {HashAlgorithm::Md5,
     kDigits + kDigits + kDigits + kDigits + kDigits + kDigits + kDigits + kDigits,
     "57edf4a22be3c955ac49da2e2107b67a"},
    {HashAlgorithm::Md5, std::string(1'000'000, 'a'), "7707d6ae4e027c70eea2a935c2296f21"},
    {HashAlgorithm::Sha1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {HashAlgorithm::Sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {HashAlgorithm::Sha1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {HashAlgorithm::Sha1, std::string(1'000'000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
};

TEST(DigestTest, PublishedVectorsWholeAndInPieces) {
    for (const Vector& v : kVectors) {
        // The trace shows at most the first 64 characters of the input and its length, so
        // million-byte inputs stay readable.
        SCOPED_TRACE(v.input.substr(0, 64) + " (" + std::to_string(v.input.size()) + " bytes)");
        // 64: one block; 1, 3 and 1000 cut across blocks.
        for (size_t piece : {0, 1, 3, 64, 1000}) {
            // Byte-at-a-time updates are skipped for inputs over 100000 bytes, which keeps the
            // test quick.
            if (piece == 1 && v.input.size() > 100'000) continue;
            EXPECT_EQ(DigestInPieces(v.algorithm, v.input, piece), v.digest)
                << "pieces of " << piece;
        }
        // The one-shot helpers must give the same digests as the incremental state.
        if (v.algorithm == HashAlgorithm::Md5) {
            EXPECT_EQ(DigestToHex(Md5Of(v.input)), v.digest);
        } else {
            const auto d = Sha1Of(v.input);
            EXPECT_EQ(Hex(d.data(), d.size()), v.digest);
        }
    }
}

TEST(DigestTest, CopyContinuesFromTheSameStateAndInitStartsAgain) {
    for (HashAlgorithm algorithm : {HashAlgorithm::Md5, HashAlgorithm::Sha1}) {
        SCOPED_TRACE(algorithm == HashAlgorithm::Md5 ? "MD5" : "SHA-1");
        const std::string head(100, 'h');  // past one block, so the state holds data
        HashState original(algorithm);
        ASSERT_TRUE(original.Init());
        ASSERT_TRUE(original.Update(head.data(), head.size()));

        // Both the copy and the assignment start from the original's state after 100 bytes. Each
        // then finishes with different data, and each must match a fresh digest of head plus its
        // own tail.
        HashState copy(original);
        HashState assigned(algorithm);
        assigned = original;
        std::vector<uint8_t> digest(DigestSize(algorithm));
        ASSERT_TRUE(copy.Update("tail", 4));
        ASSERT_TRUE(copy.Final(digest.data()));
        EXPECT_EQ(Hex(digest.data(), digest.size()), DigestInPieces(algorithm, head + "tail", 0));
        ASSERT_TRUE(assigned.Update("other", 5));
        ASSERT_TRUE(assigned.Final(digest.data()));
        EXPECT_EQ(Hex(digest.data(), digest.size()), DigestInPieces(algorithm, head + "other", 0));
        // The original went on unaffected by its copies.
        ASSERT_TRUE(original.Final(digest.data()));
        EXPECT_EQ(Hex(digest.data(), digest.size()), DigestInPieces(algorithm, head, 0));

        // After Final, and in the middle of a digest, Init forgets what came before.
        ASSERT_TRUE(original.Init());
        ASSERT_TRUE(original.Update("x", 1));
        ASSERT_TRUE(original.Init());
        ASSERT_TRUE(original.Update("abc", 3));
        ASSERT_TRUE(original.Final(digest.data()));
        EXPECT_EQ(Hex(digest.data(), digest.size()), DigestInPieces(algorithm, "abc", 0));
    }
}

TEST(DigestTest, Md5CopiesKeepTheirOwnState) {
    Md5 a;
    ASSERT_TRUE(a.Init());
    ASSERT_TRUE(a.Update("ab", 2));
    // b starts as a copy of a after "ab" and then takes "c".
    Md5 b = a;
    ASSERT_TRUE(b.Update("c", 1));
    a = b;  // back to "abc"
    Digest d{};
    ASSERT_TRUE(a.Final(d));
    EXPECT_EQ(DigestToHex(d), "900150983cd24fb0d6963f7d28e17f72");
    // b was the source of the assignment and still finishes as "abc".
    ASSERT_TRUE(b.Final(d));
    EXPECT_EQ(DigestToHex(d), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
}  // namespace korv::test
