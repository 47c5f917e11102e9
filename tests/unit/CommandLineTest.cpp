// Windows command lines: each argument must come back from the runtime's
// parser exactly as it went in.
#include <gtest/gtest.h>

#include "platform/CommandLine.h"

namespace korv::test {
namespace {

TEST(CommandLine, EachArgumentIsQuotedByTheRuntimeRules) {
    const struct {
        const char* argument;
        const char* quoted;
    } cases[] = {
        {"game.exe", "game.exe"},
        {"", "\"\""},
        {"C:\\My Games\\game.exe", "\"C:\\My Games\\game.exe\""},
        {"tab\there", "\"tab\there\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\"b", "\"a\\\"b\""},
        // A trailing backslash would otherwise escape the closing quote.
        {"C:\\My Games\\", "\"C:\\My Games\\\\\""},
        {"C:\\path\\", "C:\\path\\"},
        // Backslashes before a quote are doubled, others stay single.
        {"a\\\"b c", "\"a\\\\\\\"b c\""},
        {"a\\\\b c", "\"a\\\\b c\""},
        {"Spiele \xC3\xBC.exe", "\"Spiele \xC3\xBC.exe\""},
    };
    for (const auto& c : cases) EXPECT_EQ(QuoteArgument(c.argument), c.quoted) << c.argument;
}

TEST(CommandLine, ArgumentsAreJoinedByOneBlank) {
    EXPECT_EQ(BuildCommandLine({"C:\\a b\\game.exe", "", "-x", "end\\"}),
              "\"C:\\a b\\game.exe\" \"\" -x end\\");
    EXPECT_EQ(BuildCommandLine({}), "");
}

}  // namespace
}  // namespace korv::test
