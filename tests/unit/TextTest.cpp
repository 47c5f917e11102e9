// Text made safe for a terminal.
#include <gtest/gtest.h>

#include <string>

#include "platform/Text.h"

namespace korv::test {
namespace {

TEST(EscapeControls, ControlCharactersAreShownNotObeyed) {
    const struct {
        std::string text;
        std::string oneLine;  // LineBreaks::Escape
        std::string lines;    // LineBreaks::Keep
    } cases[] = {
        {"Downloading data\\ui\\a.pak", "Downloading data\\ui\\a.pak",
         "Downloading data\\ui\\a.pak"},
        {"a\x1b[2Jb", "a\\x1b[2Jb", "a\\x1b[2Jb"},
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07", "\\x1b]0;title\\x07"},
        {std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
        {"50%\rdone", "50%\\x0ddone", "50%\\x0ddone"},
        {"a\tb", "a\\x09b", "a\\x09b"},
        {"a\x1f\x7f", "a\\x1f\\x7f", "a\\x1f\\x7f"},
        {" ~", " ~", " ~"},
        {"one\ntwo", "one\\x0atwo", "one\ntwo"},
        {"one\r\ntwo\r\n", "one\\x0d\\x0atwo\\x0d\\x0a", "one\ntwo\n"},
        {"one\r\r\ntwo\n\r", "one\\x0d\\x0d\\x0atwo\\x0a\\x0d", "one\\x0d\ntwo\n\\x0d"},
        // C1: U+009B is a one-character CSI, U+0085 a line break to some terminals.
        {"x\xc2\x9b"
         "2J",
         "x\\u009b2J", "x\\u009b2J"},
        {"\xc2\x80\xc2\x85\xc2\x9f", "\\u0080\\u0085\\u009f", "\\u0080\\u0085\\u009f"},
        // Printable neighbours and other scripts pass.
        {"\xc2\xa0\xc3\xa4\xe6\x96\x87\xf0\x9f\x98\x80",
         "\xc2\xa0\xc3\xa4\xe6\x96\x87\xf0\x9f\x98\x80",
         "\xc2\xa0\xc3\xa4\xe6\x96\x87\xf0\x9f\x98\x80"},
        // A lone byte 0x9B is no character: it cannot reach the terminal either.
        {"a\x9b"
         "b",
         "a\xef\xbf\xbd"
         "b",
         "a\xef\xbf\xbd"
         "b"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeControls(c.text), c.oneLine) << c.text;
        EXPECT_EQ(EscapeControls(c.text, LineBreaks::Keep), c.lines) << c.text;
        EXPECT_EQ(EscapeControls(Utf8ToUtf16(c.text), LineBreaks::Keep), c.lines) << c.text;
    }
}

}  // namespace
}  // namespace korv::test
