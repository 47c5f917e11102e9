// Inputs that the fuzz targets in tests/fuzz (or their review) turned up; the
// inputs themselves are replayed from tests/fuzz/regressions/<target>/.
#include <gtest/gtest.h>

#include <string>

#include "Units/Verification.h"
#include "tests/support/TempDir.h"
#include "tests/support/fakes/FakeControls.h"

namespace korv::test {
namespace {

// Bytes of UTF-8 text used to reach std::tolower as negative values.
TEST(FuzzRegression, HashWithNonAsciiBytesIsRefused) {
    const std::string good = "d41d8cd98f00b204e9800998ecf8427e";
    for (const char bad : {'\xff', '\xe9', '\x80', '\xc1'}) {
        for (size_t at : {size_t{0}, size_t{1}, size_t{30}, size_t{31}}) {
            std::string text = good;
            text[at] = bad;
            EXPECT_THROW(File(false, false, u"a", text, 1), EHashError) << at;
        }
    }
    std::string upper = "D41D8CD98F00B204E9800998ECF8427E";
    EXPECT_EQ(DigestToHex(File(false, false, u"a", upper + "\xff", 1).hash), good);
}

// Sizes are the server's word: their sum must not overflow the planned total.
TEST(FuzzRegression, HugeSizesSaturateThePlannedTotal) {
    JobHarness h;
    TempDir dir;
    const std::string hash = "d41d8cd98f00b204e9800998ecf8427e";
    std::vector<File> entries{File(false, false, u"no-such-a", hash, INT64_MAX),
                              File(false, false, u"no-such-b", hash, 1)};
    EXPECT_EQ(VerifyFiles(entries, {dir.Path() + "/", false}), INT64_MAX);
    EXPECT_EQ(entries.size(), 3u);
}

}  // namespace
}  // namespace korv::test
