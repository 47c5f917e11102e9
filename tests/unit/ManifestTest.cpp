// Reading files.xml into the timestamp and the entry list.
#include <gtest/gtest.h>

#include "Units/Manifest.h"
#include "platform/Exception.h"
#include "tests/support/fakes/FakeControls.h"

namespace korv::test {
namespace {

// 32 hex digits, the length every valid hash here has. The upper-case copy shows the reader
// accepts either case.
const std::string kHash = "d41d8cd98f00b204e9800998ecf8427e";
const std::string kHashUpper = "D41D8CD98F00B204E9800998ECF8427E";

struct ExpectedEntry {
    std::u16string path;
    bool critical;
    bool once;
    int64_t size;
};

// xmlErrorBox is whether Parse reports an error. usable is whether ReadEntries accepts the
// entries. The two differ for a document that is cut off after a complete entry.
struct ManifestCase {
    const char* name;
    std::string xml;
    bool usable;
    std::vector<ExpectedEntry> entries;
    bool xmlErrorBox = false;
    // Keeps CTest's names free of the raw bytes (and addresses) of the case.
    friend void PrintTo(const ManifestCase& c, std::ostream* os) { *os << c.name; }
};

// The element name decides the entry's kind. "critical" marks the file critical, and other names
// give a plain entry.
std::string Entry(const std::string& element, const std::string& path, const std::string& extra,
                  const std::string& hash = kHash) {
    return "<" + element + " path=\"" + path + "\" hash=\"" + hash + "\" " + extra + "/>";
}

// The info element with the timestamp is always the first child of files, which is where the
// reader looks for it.
std::string Manifest(const std::string& body, const std::string& ts = "5A1B2C3D") {
    return "<files><info timestamp=\"" + ts + "\"/>" + body + "</files>";
}

class ManifestTest : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(ManifestTest, ReadsEntries) {
    const ManifestCase& c = GetParam();
    JobHarness h;
    ManifestReader reader;
    std::string error;
    // Parse returns false exactly when the case expects an XML error.
    EXPECT_EQ(!reader.Parse(c.xml, error), c.xmlErrorBox);
    std::vector<File> entries;
    std::string cause;
    EXPECT_EQ(reader.ReadEntries(entries, cause), c.usable);
    if (!c.usable) {
        // A refused manifest must always give a cause.
        EXPECT_FALSE(cause.empty());
        return;
    }
    ASSERT_EQ(entries.size(), c.entries.size());
    for (size_t i = 0; i < c.entries.size(); ++i) {
        const File& f = entries[i];
        EXPECT_EQ(f.path, c.entries[i].path) << i;
        EXPECT_EQ(f.critical, c.entries[i].critical) << i;
        EXPECT_EQ(f.once, c.entries[i].once) << i;
        EXPECT_EQ(f.size, c.entries[i].size) << i;
        EXPECT_EQ(DigestToHex(f.hash), kHash) << i;
    }
    // The harness's message fake records dialogs, and reading a manifest must not open any.
    EXPECT_TRUE(h.messages->Calls().empty());
}

// Several rules show in these cases. Any once attribute sets once, whatever its value ("0" or "").
// "Self" in another case, or a self element after the first entry, is read as a plain entry. A
// size is read from its leading digits, so "12abc" is 12. "0x10" is 16, a missing size is 0, and a
// leading space is allowed. Absolute, drive-rooted or parent-escaping paths make the manifest
// unusable, as do hashes that are not 32 hex digits and negative sizes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestTest,
    ::testing::Values(
        ManifestCase{"OnlyTimestamp", Manifest(""), true, {}},
        ManifestCase{"Ordinary",
                     Manifest(Entry("file", "a.txt", "size=\"12\"") +
                              Entry("critical", "bin\\game.exe", "size=\"7\"") +
                              Entry("file", "data\\x.pak", "size=\"1\" once=\"0\"")),
                     true,
                     {{u"a.txt", false, false, 12},
                      {u"bin\\game.exe", true, false, 7},
                      {u"data\\x.pak", false, true, 1}}},
        ManifestCase{"CriticalAndOnceBoth",
                     Manifest(Entry("critical", "c.dll", "size=\"1\" once=\"\"")),
                     true,
                     {{u"c.dll", true, true, 1}}},
        ManifestCase{"SelfInOtherCaseIsAnEntry",
                     Manifest(Entry("Self", "L.exe", "size=\"3\"")),
                     true,
                     {{u"L.exe", false, false, 3}}},
        ManifestCase{"SelfInThirdPlaceIsAnEntry",
                     Manifest(Entry("file", "a", "size=\"1\"") + Entry("self", "b", "size=\"2\"")),
                     true,
                     {{u"a", false, false, 1}, {u"b", false, false, 2}}},
        ManifestCase{
            "SizeParsing",
            Manifest(Entry("file", "a", "size=\"12abc\"") + Entry("file", "b", "size=\"0x10\"") +
                     Entry("file", "c", "") + Entry("file", "d", "size=\" 42\"", kHashUpper)),
            true,
            {{u"a", false, false, 12},
             {u"b", false, false, 16},
             {u"c", false, false, 0},
             {u"d", false, false, 42}}},
        ManifestCase{"NonAsciiPath",
                     Manifest(Entry("file", "d\xc3\xa1ta\\\xe6\x96\x87.txt", "size=\"5\"")),
                     true,
                     {{u"d\u00e1ta\\\u6587.txt", false, false, 5}}},
        ManifestCase{"CutAfterCompleteEntry",
                     "<files><info timestamp=\"1\"/>" + Entry("file", "a", "size=\"1\""),
                     true,
                     {{u"a", false, false, 1}},
                     true},
        ManifestCase{"ParentEscape", Manifest(Entry("file", "..\\x.dll", "")), false, {}},
        ManifestCase{"InnerParentEscape", Manifest(Entry("file", "a/../../x", "")), false, {}},
        ManifestCase{"DriveLetter", Manifest(Entry("file", "C:\\x.dll", "")), false, {}},
        ManifestCase{"RootedBackslash", Manifest(Entry("file", "\\x.dll", "")), false, {}},
        ManifestCase{"RootedSlash", Manifest(Entry("file", "/etc/x", "")), false, {}},
        ManifestCase{"ShortHash", Manifest(Entry("file", "a", "", "d41d8cd9")), false, {}},
        // -1 is the verified mark and the end marker's size.
        ManifestCase{"MinusOneSize", Manifest(Entry("file", "a", "size=\"-1\"")), false, {}},
        ManifestCase{"NegativeSize", Manifest(Entry("file", "a", "size=\"-9\"")), false, {}},
        ManifestCase{"HashWithOtherCharacter",
                     Manifest(Entry("file", "a", "", "g41d8cd98f00b204e9800998ecf8427e")),
                     false,
                     {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct TimestampCase {
    const char* text;
    bool valid;
    int64_t value;
};

// ParseTimestamp reads hex in either case and keeps all 64 bits as two's complement, so 16 F's is
// -1 and 8000000000000000 is INT64_MIN. Leading zeros beyond 16 digits are allowed, but 17
// significant digits overflow. A prefix, a space, a sign or a non-hex digit raises EConvertError.
TEST(ManifestTimestamp, HexadecimalSigned64) {
    const TimestampCase cases[] = {
        {"5A1B2C3D", true, 0x5A1B2C3D},
        {"5a1b2c3d", true, 0x5A1B2C3D},
        {"0", true, 0},
        {"FFFFFFFFFFFFFFFF", true, -1},
        {"8000000000000000", true, INT64_MIN},
        {"00000000000000000001", true, 1},
        {"10000000000000000", false, 0},
        {"", false, 0},
        {"0x10", false, 0},
        {" 10", false, 0},
        {"-1", false, 0},
        {"12G", false, 0},
    };
    for (const auto& c : cases) {
        if (c.valid) {
            EXPECT_EQ(ParseTimestamp(c.text), c.value) << c.text;
        } else {
            EXPECT_THROW(ParseTimestamp(c.text), EConvertError) << c.text;
        }
    }
}

// The timestamp comes from the first child's timestamp attribute, so FFFFFFFFFFFFFFFE gives -2.
// Empty text, an HTML error page, or an info element without the attribute all make Timestamp()
// throw.
TEST(ManifestTimestamp, ReadFromFirstChildAndUnusableWithoutOne) {
    ManifestReader reader;
    std::string error;
    ASSERT_TRUE(reader.Parse(Manifest("", "FFFFFFFFFFFFFFFE"), error));
    EXPECT_EQ(reader.Timestamp(), -2);

    for (const std::string& text : {std::string(""), std::string("<html><body>Not Found</body>"),
                                    std::string("<files><info/></files>")}) {
        ManifestReader other;
        other.Parse(text, error);
        EXPECT_THROW(other.Timestamp(), EConvertError) << text;
    }
}

// Everything after the first zero byte is ignored, so trailing junk does not break the parse.
TEST(ManifestText, StopsAtFirstZeroByte) {
    ManifestReader reader;
    std::string error;
    EXPECT_TRUE(reader.Parse(
        Manifest(Entry("file", "a", "size=\"1\"")) + std::string(1, '\0') + "junk", error));
    std::vector<File> entries;
    std::string cause;
    EXPECT_TRUE(reader.ReadEntries(entries, cause));
    EXPECT_EQ(entries.size(), 1u);
}

// What packsmith publishes and the test servers serve reads back the same.
TEST(ManifestWriter, RoundTripsThroughTheReader) {
    const std::string hash = "00112233445566778899aabbccddeeff";
    // The second path holds &, quotes and angle brackets, which the writer must escape and the
    // reader restore. The third holds UTF-8 outside ASCII.
    const std::vector<ManifestEntry> written = {
        {"a.txt", hash, 12, false, false},
        {"bin\\game & \"x\" <y>.exe", hash, 7, true, false},
        {"d\xc3\xa1ta\\once.cfg", hash, 1, false, true},
    };
    // The self entry is passed separately from the list. It is read back through Self() and must
    // not appear among the entries.
    const std::string text = WriteManifest("5A1B2C3D", ManifestEntry{"L.exe", hash, 3}, written);
    ManifestReader reader;
    std::string error;
    ASSERT_TRUE(reader.Parse(text, error)) << error;
    EXPECT_EQ(reader.Timestamp(), 0x5A1B2C3D);
    const auto self = reader.Self();
    ASSERT_TRUE(self);
    EXPECT_EQ(self->path, "L.exe");
    EXPECT_EQ(self->hash, hash);
    EXPECT_EQ(self->size, 3);
    std::vector<File> entries;
    std::string cause;
    ASSERT_TRUE(reader.ReadEntries(entries, cause));
    ASSERT_EQ(entries.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i) {
        // Entry paths are UTF-16, so they are converted before comparing with the written UTF-8.
        EXPECT_EQ(Utf16ToUtf8(entries[i].path), written[i].path);
        EXPECT_EQ(DigestToHex(entries[i].hash), hash);
        EXPECT_EQ(entries[i].size, written[i].size);
        EXPECT_EQ(entries[i].critical, written[i].critical);
        EXPECT_EQ(entries[i].once, written[i].once);
    }
}

}  // namespace
}  // namespace korv::test
