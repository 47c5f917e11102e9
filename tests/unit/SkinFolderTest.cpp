// The text files of a skin folder (pack.txt, strings.txt) and the image lists
// that packsmith pack and skin take on the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "tools/packsmith/Cli.h"
#include "tools/packsmith/Pack.h"
#include "tools/packsmith/PublishEntry.h"
#include "tools/packsmith/SkinFolder.h"

namespace packsmith {
namespace {

// Only an optional minus sign followed by decimal digits parses, and only within the 32-bit signed
// range: 2147483648 is one past the maximum and is refused, not wrapped.
TEST(SkinFolderTest, ImageIds) {
    struct Case {
        const char* text;
        std::optional<int32_t> id;
    };
    const Case cases[] = {
        {"0", 0},
        {"7", 7},
        {"-2", -2},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+1", std::nullopt},
        {"1.5", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x10", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseImageId(c.text), c.id);
    }
}

TEST(SkinFolderTest, ImageArguments) {
    // Each argument splits at its first '=', so the path keeps any later ones. With the flag set,
    // a repeated id is accepted; the same pair with the flag clear is the first refused list
    // below.
    const auto list = ParseImageArgs({"1=a.png", "-3=dir/b=c.png", "1=d.png"}, true);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, 1);
    EXPECT_EQ(list[0].path, "a.png");
    EXPECT_EQ(list[1].id, -3);
    EXPECT_EQ(list[1].path, "dir/b=c.png");
    EXPECT_EQ(list[2].path, "d.png");

    // 4294967297 is 2^32 + 1, which would read as 1 if cut to 32 bits; it is refused instead of
    // being taken as id 1.
    const std::vector<std::string> refused[] = {
        {"1=a.png", "1=d.png"}, {"a.png"}, {"=a.png"}, {"1="}, {"x=a.png"}, {"4294967297=a.png"},
    };
    for (const auto& args : refused) {
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_THROW(ParseImageArgs(args, false), UsageError);
    }
}

TEST(SkinFolderTest, PackList) {
    // A leading byte order mark, CRLF endings, blank lines and comment lines, indented or not, are
    // skipped. Tabs and spaces separate id from file, trailing blanks are trimmed, spaces inside
    // the name stay, backslashes act as separators, and each file is joined to the folder given
    // second.
    const auto list = ParsePackList(
        "\xEF\xBB\xBF# comment\r\n"
        "1 images/back.png\r\n"
        "\n"
        "   # indented comment\n"
        "\t-7\t images\\sub\\logo 2.png  \n"
        "2147483647 x.png",
        "/skin");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, 1);
    // Compared as paths: Windows joins with its own separator.
    using std::filesystem::path;
    EXPECT_EQ(path(list[0].path), path("/skin/images/back.png"));
    EXPECT_EQ(list[0].where, "pack.txt line 2");
    EXPECT_EQ(list[1].id, -7);
    EXPECT_EQ(path(list[1].path), path("/skin/images/sub/logo 2.png"));
    EXPECT_EQ(list[1].where, "pack.txt line 5");
    EXPECT_EQ(list[2].id, 2147483647);
    EXPECT_TRUE(ParsePackList("# nothing\n\n", "/skin").empty());

    struct Bad {
        const char* text;
        const char* message;
    };
    // Messages quote the offending part with backslashes already turned into slashes, so a
    // backslashed absolute path is reported as '/abs/a.png'.
    const Bad bad[] = {
        {"1 a.png\nimages/b.png\n", "pack.txt line 2: 'images/b.png' is not \"ID FILE\""},
        {"one a.png", "pack.txt line 1: 'one' is not an image id"},
        {"2147483648 a.png", "pack.txt line 1: '2147483648' is not an image id"},
        {"1 /abs/a.png", "pack.txt line 1: '/abs/a.png' must be relative"},
        {"1 \\abs\\a.png", "pack.txt line 1: '/abs/a.png' must be relative"},
        // A skin folder from elsewhere must not carry the operator's files into
        // the launcher.
        {"1 ../../x.png",
         "pack.txt line 1: '../../x.png' must be relative to the skin folder "
         "and stay inside it"},
        {"1 a.png\n2 images/../../x.png", "pack.txt line 2: 'images/../../x.png' must be"},
        {"1 images\\..\\..\\x.png", "pack.txt line 1: 'images/../../x.png' must be"},
        {"1 ..", "pack.txt line 1: '..' must be"},
    };
    // A message only has to contain the expected text, so the shorter expectations match on their
    // start alone.
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text);
        try {
            ParsePackList(b.text, "/skin");
            ADD_FAILURE() << "accepted";
        } catch (const Failure& e) {
            EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
        }
    }
}

// The rule pack.txt and publish's --self share.
TEST(SkinFolderTest, PathsInsideTheFolder) {
    // Separators become '/', and empty and '.' components and a trailing slash are dropped. '..'
    // as a whole component is refused wherever it occurs, even where the path would stay inside;
    // names that merely contain two dots are kept.
    const std::pair<const char*, const char*> inside[] = {
        {"a.png", "a.png"},
        {"images/a.png", "images/a.png"},
        {"images\\sub\\a.png", "images/sub/a.png"},
        {"./images//a.png", "images/a.png"},
        {"images/", "images"},
        {"a..b.png", "a..b.png"},
        {"..a.png", "..a.png"},
    };
    for (const auto& [path, expected] : inside) EXPECT_EQ(PathInside(path), expected) << path;
    // A path with nothing left after normalising counts as leaving the folder, as do absolute
    // paths with either separator.
    for (const char* leaves : {"", ".", "./", "/etc/passwd", "\\etc\\passwd", "..", "../a.png",
                               "images/../a.png", "images\\..\\..\\a.png", "images/.."}) {
        EXPECT_EQ(PathInside(leaves), std::nullopt) << leaves;
    }
}

TEST(SkinFolderTest, StringTable) {
    // After the first tab the rest of the line is the text, later tabs included. A doubled
    // backslash yields one backslash and ends that escape, so a doubled backslash before n stays a
    // backslash and an n; a backslash before K, or at the line's end, is kept.
    const auto strings = ParseStringTable(
        "# NUMBER<TAB>TEXT\n"
        "0\tzero\r\n"
        "2\tLine one\\nline two\n"
        "17\tTab\\there, C:\\\\Games\\Korvessa\\\n"
        "65535\t\xD0\x96 \\\\n\n"
        "\n"
        "40\t\n"
        "41\ta\tb");
    const std::map<unsigned, std::u16string> expected = {
        {0, u"zero"},
        {2, u"Line one\nline two"},
        {17, u"Tab\there, C:\\Games\\Korvessa\\"},
        {65535, u"Ж \\n"},
        {40, u""},
        {41, u"a\tb"},
    };
    EXPECT_EQ(strings, expected);

    struct Bad {
        const char* text;
        const char* message;
    };
    // A line without a tab is refused, and the error escapes control characters in what it quotes,
    // so a tab appears as \x09.
    const Bad bad[] = {
        {"1 one", "line 1: '1 one' is not \"NUMBER<TAB>TEXT\""},
        {"1\tone\nx\ttwo", "line 2: 'x\\x09two' is not"},
        {"\tnone", "line 1"},
        {"-1\tminus", "line 1"},
        {"65536\tpast", "line 1: string number 65536 is past 65535"},
        {"99999999999\tpast", "line 1"},
        {"3\ta\n3\tb", "line 2: string number 3 is given twice"},
        {"3\t\xFF", "line 1: the text is not UTF-8"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text);
        try {
            ParseStringTable(b.text);
            ADD_FAILURE() << "accepted";
        } catch (const Failure& e) {
            EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
        }
    }
    // The text may hold at most 65535 characters; one more throws.
    EXPECT_THROW(ParseStringTable("5\t" + std::string(65536, 'a')), Failure);
    EXPECT_EQ(ParseStringTable("5\t" + std::string(65535, 'a')).at(5).size(), 65535u);
}

// Collects, in order and with repeats, every quoted value ending in .png in any letter case, at
// any depth of nested objects; an unquoted png and a quoted value that is only png are skipped.
TEST(SkinFolderTest, PicturesTheFormNames) {
    EXPECT_EQ(FormPictureNames("object MainForm: TMainForm\n"
                               "  Caption = 'Korvessa'\n"
                               "  Picture = 'Back.PNG'\n"
                               "  object Close: TImgBtn\n"
                               "    Up = 'close.up.png'\n"
                               "    Tag = 3\n"
                               "    Kind = png\n"
                               "    object Inner: TImage\n"
                               "      File = 'a b.png'\n"
                               "      Note = 'png'\n"
                               "    end\n"
                               "  end\n"
                               "  Hover = 'close.up.png'\n"
                               "end\n"),
              (std::vector<std::string>{"Back.PNG", "close.up.png", "close.up.png", "a b.png"}));
    EXPECT_TRUE(FormPictureNames("object A: T\nend\n").empty());
    // A form whose object has no closing end is refused.
    EXPECT_THROW(FormPictureNames("object A: T\n"), Failure);
}

TEST(SkinFolderTest, FontSignatures) {
    // The four-byte starts of TrueType, OpenType with CFF, Apple TrueType and a font collection
    // are accepted; an empty string, a three-byte prefix, PNG's signature and 00 01 00 01 are not.
    EXPECT_TRUE(LooksLikeFont(std::string("\0\1\0\0\0\x10", 6)));
    EXPECT_TRUE(LooksLikeFont("OTTO"));
    EXPECT_TRUE(LooksLikeFont("true...."));
    EXPECT_TRUE(LooksLikeFont("ttcf...."));
    EXPECT_FALSE(LooksLikeFont(""));
    EXPECT_FALSE(LooksLikeFont("OTT"));
    EXPECT_FALSE(LooksLikeFont("\x89PNG\r\n\x1a\n"));
    EXPECT_FALSE(LooksLikeFont(std::string("\0\1\0\1", 4)));
}

}  // namespace
}  // namespace packsmith
