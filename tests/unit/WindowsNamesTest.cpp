// The names Windows cannot hold, checked on every system: a release is made on
// one system and installed on another.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Units/Manifest.h"
#include "platform/WindowsNames.h"

namespace korv::test {
namespace {

// Each case expects WindowsRefusesPath to return the phrase for the problem found, or an empty
// string. The accepted cases mark the edges: CONSOLE, com0 and LPT10 are not device names, and a
// leading dot is allowed. A device name is still refused with any extension ("data/Nul.tar.gz")
// and in any component, and a backslash separates components just as a slash does ("aux\\x").
TEST(WindowsNamesTest, PathsWindowsRefuses) {
    const struct {
        std::u16string path;
        std::string problem;  // empty: Windows holds it
    } cases[] = {
        {u"data/game.pak", ""},
        {u"data\\sub\\file.txt", ""},
        {u"CONSOLE.txt", ""},
        {u"com0", ""},
        {u"LPT10", ""},
        {u"nul_file", ""},
        {u".hidden", ""},
        {u"CON", "a device name"},
        {u"con.txt", "a device name"},
        {u"data/Nul.tar.gz", "a device name"},
        {u"aux\\x", "a device name"},
        {u"PRN", "a device name"},
        {u"COM1", "a device name"},
        {u"lpt9.log", "a device name"},
        {u"name.", "a name ending with a dot or a space"},
        {u"folder./file", "a name ending with a dot or a space"},
        {u"name ", "a name ending with a dot or a space"},
        {u"a<b", "a character Windows does not allow in names"},
        {u"a>b", "a character Windows does not allow in names"},
        {u"dir/a:b", "a character Windows does not allow in names"},
        {u"say\"hi\"", "a character Windows does not allow in names"},
        {u"a|b", "a character Windows does not allow in names"},
        {u"what?", "a character Windows does not allow in names"},
        {u"*.pak", "a character Windows does not allow in names"},
        {u"tab\there", "a character Windows does not allow in names"},
    };
    for (const auto& c : cases) {
        // Each UTF-16 unit is narrowed to a char, so the path shown beside a failure reads
        // correctly only when it is ASCII.
        EXPECT_EQ(WindowsRefusesPath(c.path), c.problem)
            << std::string(c.path.begin(), c.path.end());
    }
}

// FindCaseTwins gives the indices of a pair of paths that differ only in case. The cases expect
// case folding beyond ASCII (Ä and ä, Cyrillic) and a backslash matching a slash.
TEST(WindowsNamesTest, PathsThatDifferOnlyInCaseAreOneFile) {
    const struct {
        std::vector<std::u16string_view> paths;
        size_t first, second;  // npos: no twins
    } cases[] = {
        {{u"a.txt", u"b.txt", u"data/a.txt"}, std::string::npos, std::string::npos},
        {{u"Data/x.pak", u"data/X.PAK"}, 0, 1},
        {{u"a", u"b", u"data\\file", u"DATA/FILE"}, 2, 3},
        {{u"Ärger.txt", u"ärger.txt"}, 0, 1},
        {{u"файл", u"ФАЙЛ"}, 0, 1},
        // One file named twice, with either separator, is one file.
        {{u"data/a", u"data\\a"}, std::string::npos, std::string::npos},
    };
    for (const auto& c : cases) {
        const CaseTwins twins = FindCaseTwins(c.paths);
        EXPECT_EQ(twins.first, c.first);
        EXPECT_EQ(twins.second, c.second);
        // The result must convert to true exactly when a pair was found, so this ties that
        // conversion to first being set.
        EXPECT_EQ(static_cast<bool>(twins), c.first != std::string::npos);
    }
}

// WindowsUnfitPaths checks a whole manifest list. It returns an empty string, or a cause that
// names files.xml and the offending paths. In the third case the unrelated "x" between the twins
// does not stop them being paired, and they are named in list order.
TEST(WindowsNamesTest, TheCauseNamesTheFiles) {
    const auto entry = [](std::u16string path) {
        // Only the path differs between entries; the other File arguments are the same for every
        // case.
        return File(false, false, std::move(path), std::string(32, '0'), 1);
    };
    EXPECT_EQ(WindowsUnfitPaths({entry(u"a.txt"), entry(u"data/b.txt")}), "");
    EXPECT_EQ(WindowsUnfitPaths({entry(u"a.txt"), entry(u"data/aux.dll")}),
              "files.xml names a path Windows cannot hold (a device name): data/aux.dll");
    EXPECT_EQ(WindowsUnfitPaths({entry(u"Readme.txt"), entry(u"x"), entry(u"README.TXT")}),
              "files.xml names two files that differ only in case: Readme.txt and README.TXT");
}

}  // namespace
}  // namespace korv::test
