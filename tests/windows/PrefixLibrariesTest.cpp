// The libraries the Windows build takes from its prefix link statically and
// work: a bzip2 round trip, a pugixml document.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>
#include <vector>

namespace {

TEST(PrefixLibraries, Bzip2RoundTrip) {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += "line " + std::to_string(i) + "\n";
    // bzip2's worst case is its input plus 1% plus 600 bytes. The text is 8890 bytes, so this
    // gives 9578.
    std::vector<char> packed(text.size() + text.size() / 100 + 600);
    auto packedSize = static_cast<unsigned>(packed.size());
    // Block size 9, verbosity 0, work factor 0 (the library's default).
    ASSERT_EQ(BZ2_bzBuffToBuffCompress(packed.data(), &packedSize, text.data(),
                                       static_cast<unsigned>(text.size()), 9, 0, 0),
              BZ_OK);
    EXPECT_LT(packedSize, text.size());
    // Sized to the original exactly; a larger result would not fit, so the call would not return
    // BZ_OK.
    std::string unpacked(text.size(), '\0');
    auto unpackedSize = static_cast<unsigned>(unpacked.size());
    ASSERT_EQ(
        BZ2_bzBuffToBuffDecompress(unpacked.data(), &unpackedSize, packed.data(), packedSize, 0, 0),
        BZ_OK);
    EXPECT_EQ(unpackedSize, text.size());
    EXPECT_EQ(unpacked, text);
}

TEST(PrefixLibraries, PugixmlReadsADocument) {
    pugi::xml_document document;
    // The backslash is an ordinary character in XML, so the attribute must read back unchanged.
    ASSERT_TRUE(document.load_string("<files><file name=\"a\\b.dat\" size=\"42\"/></files>"));
    const pugi::xml_node file = document.child("files").child("file");
    EXPECT_STREQ(file.attribute("name").value(), "a\\b.dat");
    EXPECT_EQ(file.attribute("size").as_int(), 42);
}

}  // namespace
