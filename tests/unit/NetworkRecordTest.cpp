// The network record after the settings block's six records: what it holds,
// what it refuses, and that a reader of six records still reads the block.
#include <gtest/gtest.h>

#include "config/NetworkRecord.h"
#include "config/Settings.h"
#include "config/SettingsPad.h"
#include "tests/support/SettingsSample.h"

namespace korv::test {
namespace {

// Every setting differs from its default here: two mirrors with different schemes and a limit of 2
// × 1024 × 1024 bytes, which encodes as 2M. One record therefore carries each kind of line.
NetworkPolicy FullPolicy() {
    NetworkPolicy p;
    p.retries = 3;
    p.mirrors = {"https://m1.example/korvessa/", "http://m2.example/"};
    p.limitRate = 2 * 1024 * 1024;
    p.noBatch = true;
    return p;
}

// Mirrors appear in list order, one mirror= line each. An all-default policy encodes as the tag
// line alone, with no trailing newline.
TEST(NetworkRecord, TextIsTheTagThenOneLinePerSetting) {
    EXPECT_EQ(EncodeNetworkRecord(FullPolicy()),
              u"korvessa-network 1\nretries=3\nmirror=https://m1.example/korvessa/\n"
              u"mirror=http://m2.example/\nlimit-rate=2M\nno-batch=1");
    EXPECT_EQ(EncodeNetworkRecord({}), u"korvessa-network 1");
}

// Each policy is checked twice. First it is decoded on its own. Then it is the network record of a
// settings block built from the sample records, where GameExe must still read as the sample's
// g.exe, so the added record leaves the six before it in place.
TEST(NetworkRecord, PoliciesComeBackThroughTheBlock) {
    std::vector<NetworkPolicy> policies(6);
    policies[1].retries = kMaxRetries;
    // An address with an IP and a port, and one with an upper-case scheme, are both kept exactly
    // as written.
    policies[2].mirrors = {"http://127.0.0.1:8080/a/", "https://b.example/", "HTTPS://C.example/"};
    // 1025 is not a whole number of K, so it must survive the round trip as a bare byte count.
    policies[3].limitRate = 1025;
    policies[4].noBatch = true;
    policies[5] = FullPolicy();
    for (const NetworkPolicy& p : policies) {
        const UnicodeString text = EncodeNetworkRecord(p);
        SCOPED_TRACE(Utf16ToUtf8(text));
        EXPECT_EQ(DecodeNetworkRecord(text), p);
        SettingsRecords r = SampleSettingsRecords();
        r.network = text;
        const Settings s = Settings::FromBlock(EncodeSettingsBlock(r), 0);
        EXPECT_EQ(s.Network, p);
        EXPECT_EQ(s.GameExe, u"g.exe");
    }
}

// The lines are in a different order from the encoder's, and retries=0 and no-batch=0 are spelled
// out. The result must still equal a policy that sets only the mirror and the rate.
TEST(NetworkRecord, LinesInAnyOrderAndExplicitDefaultsAreRead) {
    NetworkPolicy p;
    p.mirrors = {"https://a.example/"};
    p.limitRate = 1000;
    EXPECT_EQ(DecodeNetworkRecord(u"korvessa-network 1\nlimit-rate=1000\nno-batch=0\n"
                                  u"mirror=https://a.example/\nretries=0"),
              p);
}

// A tag that is not exactly the lower-case one, a bare tag with no version, or any version from 2
// up decodes to the default policy without throwing, whatever the later lines hold. This includes
// a version too large for a 64-bit integer.
TEST(NetworkRecord, ForeignOrNewerRecordsReadAsTheDefault) {
    for (const char16_t* text : {
             u"",
             u"junk",
             u"korvessa-network",
             u"Korvessa-network 1\nretries=x",
             u"korvessa-network 2\nretries=1000\nbandwidth-plan=evening",
             u"korvessa-network 17",
             u"korvessa-network 99999999999999999999\nanything",
         }) {
        SCOPED_TRACE(Utf16ToUtf8(text));
        EXPECT_EQ(DecodeNetworkRecord(text), NetworkPolicy{});
    }
}

// Once the tag reads as version 1, any flaw throws NetworkRecordError: empty lines including a
// trailing newline, unknown or wrong-case keys, repeated keys, retries that are not plain digits
// or exceed the maximum, mirrors IsMirrorAddress refuses, rates ParseRate refuses, and no-batch
// other than 0 or 1. Version 0, a leading zero, a non-number or an empty version also throw.
TEST(NetworkRecord, MalformedVersionOneRecordsAreRefused) {
    const std::u16string tag = u"korvessa-network 1";
    for (const std::u16string& text : std::vector<std::u16string>{
             tag + u"\n",
             tag + u"\n\nretries=1",
             tag + u"\nretries",
             tag + u"\nretries=",
             tag + u"\nretries=-1",
             tag + u"\nretries=+1",
             tag + u"\nretries=101",
             tag + u"\nretries=1e2",
             tag + u"\nretries=1\nretries=2",
             tag + u"\nRetries=1",
             tag + u"\nmirror=ftp://a.example/",
             tag + u"\nmirror=https://a.example",
             tag + u"\nmirror=https:///",
             tag + u"\nmirror=https://a example/",
             tag + u"\nmirror=https://\u00e4.example/",
             tag + u"\nmirror=",
             tag + u"\nlimit-rate=0",
             tag + u"\nlimit-rate=2MB",
             tag + u"\nlimit-rate=1.5M",
             tag + u"\nlimit-rate=2M\nlimit-rate=3M",
             tag + u"\nno-batch=yes",
             tag + u"\nno-batch=1\nno-batch=1",
             tag + u"\nproxy=http://p/",
             tag + u" \nretries=1",
             u"korvessa-network 0\nretries=1",
             u"korvessa-network 01",
             u"korvessa-network x",
             u"korvessa-network ",
         }) {
        SCOPED_TRACE(Utf16ToUtf8(text));
        EXPECT_THROW(DecodeNetworkRecord(text), NetworkRecordError);
    }
}

// Each policy here gets a non-empty reason from NetworkPolicyProblem, and EncodeNetworkRecord
// throws for the same ones. So no record is written that DecodeNetworkRecord would refuse.
TEST(NetworkRecord, PoliciesTheReaderWouldRefuseAreNotWritten) {
    std::vector<NetworkPolicy> policies(4);
    policies[0].retries = kMaxRetries + 1;
    policies[1].retries = -1;
    policies[2].mirrors = {"https://a.example/", "https://b.example"};
    policies[3].limitRate = -5;
    for (const NetworkPolicy& p : policies) {
        EXPECT_FALSE(NetworkPolicyProblem(p).empty());
        EXPECT_THROW(EncodeNetworkRecord(p), NetworkRecordError);
    }
    EXPECT_EQ(NetworkPolicyProblem(FullPolicy()), "");
}

// A mirror needs an http or https scheme in any case, a non-empty host and a trailing slash. A
// space, tab or DEL anywhere makes the address invalid.
TEST(NetworkRecord, MirrorAddresses) {
    const struct {
        const char* address;
        bool valid;
    } cases[] = {
        {"https://a.example/", true},
        {"http://a.example/x/y/", true},
        {"HTTP://127.0.0.1:81/", true},
        {"https://a.example", false},
        {"https://", false},
        {"https:///", false},
        {"ftp://a.example/", false},
        {"a.example/", false},
        {"https://a.example/ /", false},
        {"https://a.example/\t/", false},
        {"https://a.example/\x7f/", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsMirrorAddress(c.address), c.valid) << c.address;
}

// A reader of six records, written from the format alone, as the launchers
// before the network record read the block.
std::vector<std::u16string> SixRecords(std::string plain, size_t& end) {
    std::vector<std::u16string> records;
    size_t pos = 0;
    // Exactly six records are read. plain must hold six complete records, since it is indexed
    // without checking its length.
    for (int i = 0; i < 6; ++i) {
        // The count is 16-bit little-endian UTF-16 code units. For example, bytes 03 00 give a
        // count of 3, and six bytes of text follow, each unit also low byte first.
        const size_t count = static_cast<uint8_t>(plain[pos]) |
                             (static_cast<size_t>(static_cast<uint8_t>(plain[pos + 1])) << 8);
        pos += 2;
        std::u16string text;
        for (size_t j = 0; j < count; ++j, pos += 2) {
            text.push_back(static_cast<char16_t>(static_cast<uint8_t>(plain[pos]) |
                                                 (static_cast<uint8_t>(plain[pos + 1]) << 8)));
        }
        records.push_back(text);
    }
    // end is left at the first byte after the sixth record, where the seventh record's count
    // begins.
    end = pos;
    return records;
}

TEST(NetworkRecord, AReaderOfSixRecordsStillReadsTheBlock) {
    SettingsRecords r = SampleSettingsRecords();
    r.network = EncodeNetworkRecord(FullPolicy());
    std::string plain = EncodeSettingsBlock(r);
    // The six-record reader is run on the block as it is after ApplySettingsPad, so the framing is
    // checked on those bytes.
    ApplySettingsPad(plain.data(), plain.size());
    size_t end = 0;
    const std::vector<std::u16string> six = SixRecords(plain, end);
    EXPECT_EQ(six, (std::vector<std::u16string>{r.reserved, r.address, r.shortcutName, r.noShortcut,
                                                r.backup, r.gameExe}));
    // The rest is the seventh record in the same framing, and nothing else.
    ASSERT_EQ(plain.size(), end + 2 + 2 * r.network->size());
    // The two bytes at end form the seventh count, low byte first, and must equal the network
    // text's length in UTF-16 units.
    EXPECT_EQ(static_cast<uint8_t>(plain[end]) | (static_cast<uint8_t>(plain[end + 1]) << 8),
              static_cast<int>(r.network->size()));

    // The six records decode as before; a block without the record has none.
    const auto decoded = DecodeSettingsBlock(EncodeSettingsBlock(r));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->gameExe, r.gameExe);
    EXPECT_EQ(decoded->network, r.network);
    r.network.reset();
    // After network.reset() the block has no seventh record. DecodeSettingsBlock reports none, and
    // Settings falls back to the default policy.
    EXPECT_FALSE(DecodeSettingsBlock(EncodeSettingsBlock(r))->network);
    EXPECT_EQ(Settings::FromBlock(EncodeSettingsBlock(r), 0).Network, NetworkPolicy{});
}

}  // namespace
}  // namespace korv::test
