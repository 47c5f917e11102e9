// Reading files.xml into the timestamp and the entry list.
#include <gtest/gtest.h>

#include "platform/Exception.h"
#include "tests/support/FakeControls.h"

namespace korv::test {
namespace {

const std::string kHash = "d41d8cd98f00b204e9800998ecf8427e";
const std::string kHashUpper = "D41D8CD98F00B204E9800998ECF8427E";

struct ExpectedEntry {
    std::u16string path;
    bool critical;
    bool once;
    int64_t size;
};

struct ManifestCase {
    const char* name;
    std::string xml;
    TDownloaderThread::ManifestResult result;
    std::vector<ExpectedEntry> entries;
    bool xmlErrorBox = false;
};

std::string Entry(const std::string& element, const std::string& path, const std::string& extra,
                  const std::string& hash = kHash) {
    return "<" + element + " path=\"" + path + "\" hash=\"" + hash + "\" " + extra + "/>";
}

std::string Manifest(const std::string& body, const std::string& ts = "5A1B2C3D") {
    return "<files><info timestamp=\"" + ts + "\"/>" + body + "</files>";
}

using R = TDownloaderThread::ManifestResult;

class ManifestTest : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(ManifestTest, ReadsEntries) {
    const ManifestCase& c = GetParam();
    JobHarness h;
    TDownloaderThread job(h.Settings("http://127.0.0.1:1/"), true, h.taskbar, h.storedTimestamp);
    job.ManifestText() = c.xml;
    EXPECT_EQ(job.ManifestStage(), c.result);
    if (c.result == R::Unusable) {
        EXPECT_EQ(h.status.Tag(), 3);
        EXPECT_EQ(h.status.Caption(), u"Could not update files");
        return;
    }
    ASSERT_EQ(job.Entries().size(), c.entries.size());
    for (size_t i = 0; i < c.entries.size(); ++i) {
        const File& f = job.Entries()[i];
        EXPECT_EQ(f.path, c.entries[i].path) << i;
        EXPECT_EQ(f.critical, c.entries[i].critical) << i;
        EXPECT_EQ(f.once, c.entries[i].once) << i;
        EXPECT_EQ(f.size, c.entries[i].size) << i;
        EXPECT_EQ(DigestToHex(f.hash), kHash) << i;
    }
    const auto calls = h.messages->Calls();
    const bool xmlBox = !calls.empty() && calls[0].caption == u"Error in XML file!";
    EXPECT_EQ(xmlBox, c.xmlErrorBox);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestTest,
    ::testing::Values(
        ManifestCase{"OnlyTimestamp", Manifest(""), R::Ok, {}},
        ManifestCase{"Ordinary",
                     Manifest(Entry("file", "a.txt", "size=\"12\"") +
                              Entry("critical", "bin\\game.exe", "size=\"7\"") +
                              Entry("file", "data\\x.pak", "size=\"1\" once=\"0\"")),
                     R::Ok,
                     {{u"a.txt", false, false, 12},
                      {u"bin\\game.exe", true, false, 7},
                      {u"data\\x.pak", false, true, 1}}},
        ManifestCase{"CriticalAndOnceBoth",
                     Manifest(Entry("critical", "c.dll", "size=\"1\" once=\"\"")),
                     R::Ok,
                     {{u"c.dll", true, true, 1}}},
        ManifestCase{"SelfInOtherCaseIsAnEntry",
                     Manifest(Entry("Self", "L.exe", "size=\"3\"")),
                     R::Ok,
                     {{u"L.exe", false, false, 3}}},
        ManifestCase{"SelfInThirdPlaceIsAnEntry",
                     Manifest(Entry("file", "a", "size=\"1\"") + Entry("self", "b", "size=\"2\"")),
                     R::Ok,
                     {{u"a", false, false, 1}, {u"b", false, false, 2}}},
        ManifestCase{
            "SizeParsing",
            Manifest(Entry("file", "a", "size=\"12abc\"") + Entry("file", "b", "size=\"0x10\"") +
                     Entry("file", "c", "") + Entry("file", "d", "size=\" 42\"", kHashUpper)),
            R::Ok,
            {{u"a", false, false, 12},
             {u"b", false, false, 16},
             {u"c", false, false, 0},
             {u"d", false, false, 42}}},
        ManifestCase{"NonAsciiPath",
                     Manifest(Entry("file", "d\xc3\xa1ta\\\xe6\x96\x87.txt", "size=\"5\"")),
                     R::Ok,
                     {{u"d\u00e1ta\\\u6587.txt", false, false, 5}}},
        ManifestCase{"CutAfterCompleteEntry",
                     "<files><info timestamp=\"1\"/>" + Entry("file", "a", "size=\"1\""),
                     R::Ok,
                     {{u"a", false, false, 1}},
                     true},
        ManifestCase{"ParentEscape", Manifest(Entry("file", "..\\x.dll", "")), R::Unusable, {}},
        ManifestCase{
            "InnerParentEscape", Manifest(Entry("file", "a/../../x", "")), R::Unusable, {}},
        ManifestCase{"DriveLetter", Manifest(Entry("file", "C:\\x.dll", "")), R::Unusable, {}},
        ManifestCase{"RootedBackslash", Manifest(Entry("file", "\\x.dll", "")), R::Unusable, {}},
        ManifestCase{"RootedSlash", Manifest(Entry("file", "/etc/x", "")), R::Unusable, {}},
        ManifestCase{"ShortHash", Manifest(Entry("file", "a", "", "d41d8cd9")), R::Unusable, {}},
        ManifestCase{"HashWithOtherCharacter",
                     Manifest(Entry("file", "a", "", "g41d8cd98f00b204e9800998ecf8427e")),
                     R::Unusable,
                     {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct TimestampCase {
    const char* text;
    bool valid;
    int64_t value;
};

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

TEST(ManifestTimestamp, ReadFromFirstChildAndUnusableWithoutOne) {
    JobHarness h;
    TDownloaderThread job(h.Settings("http://127.0.0.1:1/"), true, h.taskbar, h.storedTimestamp);
    job.ManifestText() = Manifest("", "FFFFFFFFFFFFFFFE");
    job.ManifestStage();
    EXPECT_EQ(job.ManifestTimestamp(), -2);

    for (const std::string& text : {std::string(""), std::string("<html><body>Not Found</body>"),
                                    std::string("<files><info/></files>")}) {
        job.ManifestText() = text;
        EXPECT_THROW(job.ManifestStage(), EConvertError) << text;
    }
}

TEST(ManifestTimestamp, HtmlPageShowsParserErrorFirst) {
    JobHarness h;
    TDownloaderThread job(h.Settings("http://127.0.0.1:1/"), true, h.taskbar, h.storedTimestamp);
    job.ManifestText() = "<html><body><h1>404 Not Found</h1><hr></body></html>";
    EXPECT_THROW(job.ManifestStage(), EConvertError);
    const auto calls = h.messages->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].caption, u"Error in XML file!");
    EXPECT_FALSE(calls[0].text.empty());
}

TEST(ManifestText, StopsAtFirstZeroByte) {
    JobHarness h;
    TDownloaderThread job(h.Settings("http://127.0.0.1:1/"), true, h.taskbar, h.storedTimestamp);
    job.ManifestText() = Manifest(Entry("file", "a", "size=\"1\"")) + std::string(1, '\0') + "junk";
    EXPECT_EQ(job.ManifestStage(), R::Ok);
    EXPECT_EQ(job.Entries().size(), 1u);
    EXPECT_TRUE(h.messages->Calls().empty());
}

}  // namespace
}  // namespace korv::test
