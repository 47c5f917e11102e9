// The desktop shortcut on Windows: a shell link written through the shell's
// link object and read back the way lnk_probe reads it.
#include <gtest/gtest.h>

#include <filesystem>

#include "Units/Misc.h"
#include "platform/FileHandle.h"
#include "platform/win32/ShellLink.h"
#include "tests/support/TempDir.h"

namespace korv::test {
namespace {

namespace fs = std::filesystem;

// Counts the entries directly inside folder, without descending, so a test can tell whether a call
// wrote nothing, one file or more.
size_t Entries(const fs::path& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++n;
    return n;
}

// CreateDesktopIcon writes "<name>.lnk" into the given desktop folder, with the launcher as both
// target and icon at index 0 and with no arguments. A second call with the same name replaces that
// file instead of adding one, as the final count of one shows. The second path holds a non-ASCII
// letter, so UTF-16 text is checked through the write and the read.
TEST(DesktopShortcutWindows, WritesTheLinkAndRewritesIt) {
    TempDir home;
    const fs::path desktop = PathFromUtf8(home.Join("Desktop"));
    fs::create_directories(desktop);
    const UnicodeString launcher = u"C:\\Games\\Kor vessa\\korvessa-launcher.exe";
    const UnicodeString folder = u"C:\\Games\\Kor vessa\\";
    CreateDesktopIcon(launcher, u"Game", folder, u"Play Korvessa", desktop);
    // The result tests false when the link cannot be read, so the ASSERT stops the test before
    // fields is dereferenced.
    auto fields = win32::ReadShellLink(desktop / L"Game.lnk");
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->target, launcher);
    EXPECT_EQ(fields->workingFolder, folder);
    EXPECT_EQ(fields->description, u"Play Korvessa");
    EXPECT_EQ(fields->iconPath, launcher);
    EXPECT_EQ(fields->iconIndex, 0);
    EXPECT_EQ(fields->arguments, u"");
    // A second start with another launcher: the same file, rewritten.
    const UnicodeString moved = u"D:\\K\u00f6rvessa\\korvessa-launcher.exe";
    CreateDesktopIcon(moved, u"Game", u"D:\\K\u00f6rvessa\\", u"Play Korvessa", desktop);
    fields = win32::ReadShellLink(desktop / L"Game.lnk");
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->target, moved);
    EXPECT_EQ(fields->workingFolder, u"D:\\K\u00f6rvessa\\");
    EXPECT_EQ(Entries(desktop), 1u);
}

// The arguments given as separate strings are joined with spaces, and one that holds a space is
// quoted. All runs share one link file, so the last run shows that a rewrite with no arguments
// clears those an earlier run stored.
TEST(DesktopShortcutWindows, TheLaunchersOwnOptionsAreTheLinksArguments) {
    TempDir home;
    const fs::path desktop = PathFromUtf8(home.Join("Desktop"));
    fs::create_directories(desktop);
    const UnicodeString launcher = u"C:\\Games\\korvessa-launcher.exe";
    const struct {
        std::vector<std::string> arguments;
        UnicodeString expected;
    } runs[] = {
        {{"--limit-rate", "2M"}, u"--limit-rate 2M"},
        {{"--limit-rate", "a b"}, u"--limit-rate \"a b\""},
        // The next start without the option: the link is as it always was.
        {{}, u""},
    };
    for (const auto& run : runs) {
        CreateDesktopIcon(launcher, u"Game", u"C:\\Games\\", u"Play Korvessa", desktop,
                          run.arguments);
        const auto fields = win32::ReadShellLink(desktop / L"Game.lnk");
        ASSERT_TRUE(fields);
        EXPECT_EQ(fields->arguments, run.expected);
        EXPECT_EQ(fields->target, launcher);
    }
}

// Each name gets a fresh home, so one case's output cannot hide another's. The desktop stays
// empty, and home keeps exactly one entry, the Desktop folder itself, so nothing is written beside
// it either, which is where "..\\Escape" would aim.
TEST(DesktopShortcutWindows, NamesThatWriteNothing) {
    for (const UnicodeString name :
         {u"", u".", u"..", u"..\\Escape", u"../Escape", u"a/b", u"a\\b", u"line\nbreak"}) {
        TempDir home;
        const fs::path desktop = PathFromUtf8(home.Join("Desktop"));
        fs::create_directories(desktop);
        CreateDesktopIcon(u"C:\\x\\launcher.exe", name, u"C:\\x\\", u"Play Korvessa", desktop);
        EXPECT_EQ(Entries(desktop), 0u) << Utf16ToUtf8(name);
        EXPECT_EQ(Entries(PathFromUtf8(home.Path())), 1u) << Utf16ToUtf8(name);
    }
}

// Asks the system for the running user's desktop instead of a temporary folder; only that the path
// is absolute is checked.
TEST(DesktopShortcutWindows, TheUsersDesktopIsAFolder) {
    const auto desktop = win32::DesktopFolder();
    ASSERT_TRUE(desktop);
    EXPECT_TRUE(desktop->is_absolute()) << *desktop;
}

// A file with other contents and a file that does not exist both read as no link.
TEST(DesktopShortcutWindows, AFileThatIsNoLinkReadsAsNone) {
    TempDir home;
    home.WriteFile("Broken.lnk", "not a shell link");
    EXPECT_FALSE(win32::ReadShellLink(PathFromUtf8(home.Join("Broken.lnk"))));
    EXPECT_FALSE(win32::ReadShellLink(PathFromUtf8(home.Join("Missing.lnk"))));
}

}  // namespace
}  // namespace korv::test
