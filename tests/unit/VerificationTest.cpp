// Local verification: which entries stay in the list to be downloaded.
#include <gtest/gtest.h>

#include <filesystem>

#include "Units/Verification.h"
#include "platform/ReplacementFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/fakes/FakeControls.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace korv::test {
namespace {

// One manifest entry; size defaults to 10 and is what the stage adds to the returned total when
// the entry stays.
struct EntryCase {
    std::u16string path;
    std::string manifestContent;  // what the manifest's digest describes
    bool critical = false;
    bool once = false;
    int64_t size = 10;
};

class VerificationTest : public ::testing::Test {
  protected:
    // Runs the stage and returns the paths left to download, in list order.
    std::vector<std::u16string> Verify(const std::vector<EntryCase>& optionList, bool full,
                                       int64_t* planned = nullptr) {
        // The manifest digest is the MD5 of manifestContent, so a local file holding that content
        // matches it.
        std::vector<File> entries;
        for (const auto& s : optionList) {
            entries.emplace_back(s.critical, s.once, s.path, DigestToHex(Md5Of(s.manifestContent)),
                                 s.size);
        }
        // VerifyFiles removes entries it finds up to date and returns the summed size of those
        // left.
        const int64_t total = VerifyFiles(entries, {dir_.Path() + "/", full, &h_.totalBar});
        if (planned) *planned = total;
        std::vector<std::u16string> left;
        // A non-empty result ends in a marker entry with size -1 and an empty path; it is checked
        // and dropped so callers get only real paths.
        if (!entries.empty()) {
            EXPECT_EQ(entries.back().size, -1);
            EXPECT_TRUE(entries.back().path.empty());
            entries.pop_back();
        }
        for (const auto& e : entries) left.push_back(e.path);
        return left;
    }

    TempDir dir_;
    JobHarness h_;
};

using Paths = std::vector<std::u16string>;

TEST_F(VerificationTest, ModesDecideWhatIsHashed) {
    dir_.WriteFile("same.txt", "same");
    dir_.WriteFile("differs.txt", "local");
    dir_.WriteFile("crit_same.dll", "c");
    dir_.WriteFile("crit_differs.dll", "local");
    dir_.WriteFile("once_differs.cfg", "user settings");
    dir_.WriteFile("sub/dir/deep.pak", "deep");
    const std::vector<EntryCase> optionList = {
        {u"same.txt", "same"},
        {u"differs.txt", "server", false, false, 7},
        {u"missing.txt", "x", false, false, 5},
        {u"crit_same.dll", "c", true},
        {u"crit_differs.dll", "server", true, false, 3},
        {u"once_differs.cfg", "defaults", false, true},
        {u"once_missing.cfg", "defaults", false, true, 2},
        {u"sub\\dir\\deep.pak", "deep"},
    };
    int64_t planned = 0;
    // Normal: only critical entries are hashed; missing files always stay.
    EXPECT_EQ(Verify(optionList, false, &planned),
              (Paths{u"crit_differs.dll", u"missing.txt", u"once_missing.cfg"}));
    // Normal mode keeps the critical file that differs, the missing file and the missing
    // once-file: 3 + 5 + 2. The present non-critical file that differs and the present once-file
    // are left alone.
    EXPECT_EQ(planned, 3 + 5 + 2);
    // Full: every present file but "once" ones is hashed.
    auto full = Verify(optionList, true, &planned);
    // Sorted because critical entries are moved to the front, so the order left differs from the
    // manifest's.
    std::sort(full.begin(), full.end());
    EXPECT_EQ(full,
              (Paths{u"crit_differs.dll", u"differs.txt", u"missing.txt", u"once_missing.cfg"}));
    // Full mode adds differs.txt, size 7, for 17 in all; the differing once-file is still left
    // alone.
    EXPECT_EQ(planned, 3 + 7 + 5 + 2);
    EXPECT_TRUE(h_.messages->Calls().empty());
}

TEST_F(VerificationTest, EmptyListStaysEmpty) {
    int64_t planned = -5;
    EXPECT_TRUE(Verify({}, true, &planned).empty());
    // The total is written even for an empty list, overwriting the -5.
    EXPECT_EQ(planned, 0);
}

TEST_F(VerificationTest, AllUpToDateLeavesNoEndMarker) {
    dir_.WriteFile("a", "a");
    std::vector<File> entries{File(false, false, u"a", DigestToHex(Md5Of("a")), 1)};
    VerifyFiles(entries, {dir_.Path() + "/", true});
    // With nothing left no end marker is appended, so the list ends up empty.
    EXPECT_TRUE(entries.empty());
}

TEST_F(VerificationTest, AFolderAtAnEntrysPathIsLeftForDownload) {
    ASSERT_TRUE(std::filesystem::create_directory(dir_.Path() + "/adir"));
    // A folder where a file belongs is left for download without a message box.
    EXPECT_EQ(Verify({{u"adir", "x"}}, true), (Paths{u"adir"}));
    EXPECT_TRUE(h_.messages->Calls().empty());
}

// FIFOs are POSIX's.
#ifndef _WIN32
TEST_F(VerificationTest, AFifoNeverHangs) {
    ASSERT_EQ(::mkfifo((dir_.Path() + "/afifo").c_str(), 0644), 0);
    // Opening a FIFO for reading blocks until a writer appears; the critical entry must still come
    // back as left for download.
    EXPECT_EQ(Verify({{u"afifo", "x", true}}, true), (Paths{u"afifo"}));
    // The FIFO could not be hashed: a box with its path and an error number.
    const auto calls = h_.messages->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, u"afifo");
    EXPECT_FALSE(calls[0].caption.empty());
}
#endif

TEST_F(VerificationTest, SizeMinusOneInManifestStopsTheWorkers) {
    // The entry reads as the end marker: it is removed as up to date, and every
    // entry behind it stays for download unexamined.
    dir_.WriteFile("a", "a");
    dir_.WriteFile("c", "c");
    const std::vector<EntryCase> optionList = {
        {u"a", "a"}, {u"b", "b", false, false, -1}, {u"c", "c"}};
    // a is up to date and removed; b, read as the end marker, is removed too; c stays unexamined
    // although its content matches.
    EXPECT_EQ(Verify(optionList, true), (Paths{u"c"}));
}

TEST_F(VerificationTest, CriticalEntriesFirstKeepTheirOrder) {
    const std::vector<EntryCase> optionList = {
        {u"n1", "x"}, {u"c1", "x", true}, {u"n2", "x"}, {u"c2", "x", true}, {u"n3", "x"}};
    // Nothing exists, so everything stays, in the reordered list's order.
    const auto left = Verify(optionList, false);
    // Nothing is present, so all five stay; only the first two positions are checked, the critical
    // ones in their manifest order.
    ASSERT_EQ(left.size(), 5u);
    EXPECT_EQ(left[0], u"c1");
    EXPECT_EQ(left[1], u"c2");
}

TEST_F(VerificationTest, AFullCheckRemovesLeftoverTemporariesANormalOneLeavesThem) {
    dir_.WriteFile("a.txt", "a");
    dir_.WriteFile(std::string("a.txt") + kPartialSuffix, "half");
    const std::vector<EntryCase> entries = {{u"a.txt", "a"}};
    EXPECT_TRUE(Verify(entries, false).empty());
    EXPECT_TRUE(dir_.Exists(std::string("a.txt") + kPartialSuffix));
    // Only the full check deletes the leftover beside a.txt; both checks find a.txt itself up to
    // date.
    EXPECT_TRUE(Verify(entries, true).empty());
    EXPECT_FALSE(dir_.Exists(std::string("a.txt") + kPartialSuffix));
}

TEST_F(VerificationTest, ARaisedStopFlagEndsTheWorkers) {
    std::vector<File> entries;
    for (int i = 0; i < 200; ++i) {
        const std::string name = std::to_string(i).append(".f");
        dir_.WriteFile(name, name);
        entries.emplace_back(false, false, Utf8ToUtf16(name), DigestToHex(Md5Of(name)), 1);
    }
    // The flag is raised before the call, so the workers stop at once: 201 is the 200 entries plus
    // the end marker.
    const std::atomic<bool> stop{true};
    VerifyFiles(entries, {dir_.Path() + "/", true, nullptr, &stop});
    // Nothing was examined: every entry is still there, none marked up to date.
    EXPECT_EQ(entries.size(), 201u);
}

TEST(HashFile, DigestOfContent) {
    TempDir dir;
    // A large file of varied bytes must hash to the same digest as its in-memory copy.
    std::string big(200'000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + i / 7);
    dir.WriteFile("big.bin", big);
    Digest d{};
    ASSERT_TRUE(HashFile(Utf8ToUtf16(dir.Join("big.bin")), d));
    EXPECT_EQ(d, Md5Of(big));
    dir.WriteFile("empty", "");
    ASSERT_TRUE(HashFile(Utf8ToUtf16(dir.Join("empty")), d));
    // That hex string is the MD5 digest of empty input, so an empty file hashes successfully to
    // it.
    EXPECT_EQ(DigestToHex(d), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
}  // namespace korv::test
