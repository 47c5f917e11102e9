// packsmith's globs match as glibc's fnmatch(3) does with no flags in the C
// locale (the expected column was taken from it), on every system: the same
// --critical and --once arguments give the same tree on Windows and Linux.
#include <gtest/gtest.h>

#include "tools/packsmith/Glob.h"

namespace {

// One row of the table: the glob, the path, and what fnmatch answered for them.
struct GlobCase {
    const char* glob;
    const char* path;
    bool matches;
};

TEST(GlobTest, MatchesAsFnmatchDoes) {
    const GlobCase cases[] = {
        {"*.exe", "bin/game.exe", true},
        {"*.exe", "game.exe", true},
        {"*.exe", "game.exe.bak", false},
        {"bin/*", "bin/sub/x", true},
        {"bin/*", "bin", false},
        {"bin/*", "bin/", true},
        {"?", "a", true},
        {"?", "ab", false},
        {"?", "/", true},
        {"?", "", false},
        {"a?c",
         "a\xc3\xbc"
         "c",
         false},
        {"a??c",
         "a\xc3\xbc"
         "c",
         true},
        {"[abc]x", "bx", true},
        {"[!abc]x", "bx", false},
        {"[^abc]x", "dx", true},
        {"[a-c]", "b", true},
        {"[a-c]", "d", false},
        {"[]]", "]", true},
        {"[!]]", "a", true},
        {"[]a]", "a", true},
        {"[a-]", "-", true},
        {"[", "[", true},
        {"[a", "[a", true},
        {"a[", "a[", true},
        {"\\*", "*", true},
        {"\\*", "a", false},
        {"a\\", "a\\", false},
        {"a\\", "a", false},
        {"[\\]]", "]", true},
        {"[\\!]", "!", true},
        {"[[:digit:]]x", "5x", true},
        {"[[:alpha:]]", "\xc3", false},
        {"[[:upper:][:digit:]]", "Q", true},
        {"[[:bogus:]]", "b", false},
        {"*", ".hidden", true},
        {"*/.*", "a/.b", true},
        {"**", "", true},
        {"*a*b*c*", "xxaxxbxxcxx", true},
        {"*a*b*c*", "xxaxxcxxbxx", false},
        {"data/*/x.pak", "data/a/b/x.pak", true},
        {"[z-a]", "m", false},
        {"[\xc3\xbc]", "\xc3", true},
        {"Spiele \xc3\xbc/*", "Spiele \xc3\xbc/Karte 1.map", true},
        {"[!a-z]", "/", true},
        {"*[0-9]", "file9", true},
        {"[a-c-e]", "-", true},
        {"[a-c-e]", "e", true},
        {"[[.a.]]", "a", true},
        {"[[=a=]]", "a", true},
        {"\\", "\\", false},
        {"[a\\-c]", "b", false},
        {"[a\\-c]", "-", true},
    };
    for (const auto& c : cases) {
        // On failure the message shows both the glob and the path, so the failing row can be
        // found.
        EXPECT_EQ(packsmith::GlobMatches(c.glob, c.path), c.matches)
            << "'" << c.glob << "' against '" << c.path << "'";
    }
}

}  // namespace
