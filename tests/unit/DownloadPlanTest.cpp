// Download planning: the work list in, the requests out.
#include <gtest/gtest.h>

#include "Units/Bzip.h"
#include "Units/DownloadPlan.h"
#include "Units/Md5.h"
#include "tests/support/ServerTree.h"
#include "tests/support/fakes/FakeControls.h"

namespace korv::test {
namespace {

constexpr int64_t MiB = 1024 * 1024;

std::vector<File> WorkList(const std::vector<int64_t>& sizes, const std::string& prefix = "f") {
    std::vector<File> entries;
    for (size_t i = 0; i < sizes.size(); ++i) {
        entries.emplace_back(false, false, Utf8ToUtf16(prefix + std::to_string(i)),
                             DigestToHex(Md5Of("")), sizes[i]);
    }
    entries.push_back(File::EndMarker());
    return entries;
}

// What each request covers: "G" for a GET, "B" for a batch, with its entries.
// (append, not +: GCC 12 at -O3 takes that concatenation for an overlap.)
std::vector<std::string> Shape(const std::vector<DownloadRequest>& requests) {
    std::vector<std::string> out;
    for (const auto& r : requests) {
        std::string shape = r.IsBatch() ? "B" : "G";
        shape.append(std::to_string(r.first)).append("-").append(std::to_string(r.end));
        out.push_back(shape);
    }
    return out;
}

TEST(DownloadPlan, LargeEntriesOneGetEachThenBatchesOfTwentyMiB) {
    struct Case {
        const char* name;
        std::vector<int64_t> sizes;  // already large-first
        std::vector<std::string> shape;
    };
    const Case cases[] = {
        {"Nothing", {}, {}},
        {"OneSmall", {5}, {"B0-1"}},
        {"LargeOnly", {10 * MiB + 1, 11 * MiB}, {"G0-1", "G1-2"}},
        {"ExactlyTenMiBIsBatched", {10 * MiB}, {"B0-1"}},
        {"ThreeOfEightMiBInOne", {8 * MiB, 8 * MiB, 8 * MiB}, {"B0-3"}},
        {"ExactlyTwentyDoesNotClose", {10 * MiB, 10 * MiB, 1, 5}, {"B0-3", "B3-4"}},
        {"LargeThenSmall", {12 * MiB, 1, 2}, {"G0-1", "B1-3"}},
    };
    for (const auto& c : cases) {
        const auto entries = c.sizes.empty() ? std::vector<File>{} : WorkList(c.sizes);
        EXPECT_EQ(Shape(PlanDownloads(entries, u"http://h/")), c.shape) << c.name;
    }
}

TEST(DownloadPlan, RequestsCarryTheServersNames) {
    std::vector<File> entries;
    const std::string hash = DigestToHex(Md5Of(""));
    entries.emplace_back(false, false, u"data\\ui\\big file.pak", hash, 11 * MiB);
    entries.emplace_back(false, false, u"a.txt", hash, 1);
    entries.emplace_back(false, false, u"data\\b c\\\u00e9.pak", hash, 1);
    entries.push_back(File::EndMarker());
    const auto requests = PlanDownloads(entries, u"http://h/base/");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].url, "http://h/base/data/ui/big%20file.pak.bz2");
    EXPECT_EQ(requests[1].url, "http://h/base/download.php");
    EXPECT_EQ(BatchNames(requests[1].post),
              (std::vector<std::string>{"a.txt.bz2", "data\\b c\\\xc3\xa9.pak.bz2"}));
}

// Without batches every file is a GET whose address names its content: the
// large ones one after the other, the rest side by side.
TEST(DownloadPlan, StaticOnlyAsksEveryFileByItsContentAddress) {
    std::vector<File> entries;
    const std::string empty = DigestToHex(Md5Of(""));
    const std::string hello = DigestToHex(Md5Of("hello"));
    entries.emplace_back(false, false, u"data\\ui\\big file.pak", empty, 11 * MiB);
    entries.emplace_back(false, false, u"a.txt", hello, 10 * MiB);
    entries.emplace_back(false, false, u"skipped.dat", hello, -1);  // verified in place
    entries.emplace_back(false, false, u"data\\b c\\\u00e9.pak", empty, 0);
    entries.push_back(File::EndMarker());
    const auto requests = PlanDownloads(entries, u"http://h/base/", true);
    struct Expected {
        std::string url;
        size_t entry;
        bool concurrent;
    };
    const std::vector<Expected> expected = {
        {"http://h/base/data/ui/big%20file.pak.bz2?" + empty, 0, false},
        {"http://h/base/a.txt.bz2?" + hello, 1, true},
        {"http://h/base/data/b%20c/%C3%A9.pak.bz2?" + empty, 3, true},
    };
    ASSERT_EQ(requests.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].url);
        EXPECT_EQ(requests[i].url, expected[i].url);
        EXPECT_FALSE(requests[i].IsBatch());
        EXPECT_EQ(requests[i].first, expected[i].entry);
        EXPECT_EQ(requests[i].end, expected[i].entry + 1);
        EXPECT_EQ(requests[i].concurrent, expected[i].concurrent);
    }
    EXPECT_EQ(hello, "5d41402abc4b2a76b9719d911017c592");
    EXPECT_TRUE(PlanDownloads({}, u"http://h/", true).empty());
}

TEST(DownloadPlan, BatchesStayWithinWhatDownloadPhpReads) {
    JobHarness h;  // the long names' warning boxes go to its sink
    // Many empty files: the sizes alone would put all of them in one batch.
    const auto many = WorkList(std::vector<int64_t>(250'001, 14));
    const auto requests = PlanDownloads(many, u"http://h/");
    EXPECT_EQ(Shape(requests),
              (std::vector<std::string>{"B0-100000", "B100000-200000", "B200000-250001"}));
    // Long names: the list is cut before it passes 8 MiB.
    const auto longNames = WorkList(std::vector<int64_t>(3000, 14), std::string(3000, 'n'));
    for (const auto& r : PlanDownloads(longNames, u"http://h/")) {
        size_t bytes = 0;
        for (const auto& name : BatchNames(r.post)) bytes += name.size() + 1;
        EXPECT_LE(bytes, 8u * 1024 * 1024);
    }
}

}  // namespace
}  // namespace korv::test
