// The desktop shortcut: a Desktop Entry on the desktop and in the applications menu.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "Units/Md5.h"
#include "Units/Misc.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace korv::test {
namespace {

// Only the permission bits are kept; 07777 masks out the file type. A failed stat gives 0, which
// no expected mode equals.
mode_t Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The desktop place is set only when the folder exists. It defaults to $HOME/Desktop, and
// user-dirs.dirs under XDG_CONFIG_HOME can name another folder, with $HOME expanded. applications
// is always XDG_DATA_HOME/applications.
TEST(DesktopShortcut, PlacesFollowTheXdgSettings) {
    TempDir home;
    // Each ScopedEnv restores its variable when the test ends.
    ScopedEnv h("HOME", home.Path());
    ScopedEnv c("XDG_CONFIG_HOME", home.Join("cfg"));
    ScopedEnv d("XDG_DATA_HOME", home.Join("data"));
    // No desktop folder at all: nothing goes there.
    EXPECT_FALSE(DesktopPlaces::FromEnvironment().desktop);
    std::filesystem::create_directories(home.Join("Desktop"));
    EXPECT_EQ(DesktopPlaces::FromEnvironment().desktop, home.Join("Desktop"));
    // user-dirs.dirs names another folder, relative to $HOME.
    home.WriteFile("cfg/user-dirs.dirs",
                   "# written by xdg-user-dirs-update\n"
                   "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    std::filesystem::create_directories(home.Join("Schreibtisch"));
    const auto places = DesktopPlaces::FromEnvironment();
    EXPECT_EQ(places.desktop, home.Join("Schreibtisch"));
    EXPECT_EQ(places.applications, home.Join("data/applications"));
}

// The Exec path is quoted in two layers. Inside double quotes, each quote and backslash gets a
// backslash. Then every backslash is doubled again for the string escape, and % becomes %%. So a\b
// becomes four backslashes, and a quote becomes two backslashes and the quote. Path is written
// without quoting.
TEST(DesktopShortcut, TheEntryQuotesTheLauncherPath) {
    const std::string text = DesktopEntryText(u"/home/p/My Games/Kor \"vessa\"/100%/a\\b/launcher",
                                              u"Korvessa", u"/home/p/My Games/", u"Play Korvessa",
                                              "/icons/korvessa-launcher-0123456789ab.png",
                                              "korvessa-launcher-0123456789ab");
    EXPECT_EQ(text,
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Version=1.0\n"
              "Name=Korvessa\n"
              "Comment=Play Korvessa\n"
              "Exec=\"/home/p/My Games/Kor \\\\\"vessa\\\\\"/100%%/a\\\\\\\\b/launcher\"\n"
              "Path=/home/p/My Games/\n"
              "Icon=/icons/korvessa-launcher-0123456789ab.png\n"
              "Terminal=false\n"
              "Categories=Game;\n"
              "StartupWMClass=korvessa-launcher-0123456789ab\n");
}

TEST(DesktopShortcut, WritesBothEntriesAndTheIconAndRewritesThem) {
    TempDir home;
    std::filesystem::create_directories(home.Join("Desktop"));
    DesktopPlaces places{home.Join("Desktop"), home.Join("apps"), home.Join("icons")};
    const std::string launcher = home.Join("My Games/launcher");
    // Running twice checks that an existing shortcut is overwritten, not duplicated.
    for (int run = 0; run < 2; ++run) {
        CreateDesktopIcon(Utf8ToUtf16(launcher), u"Korvessa Online",
                          Utf8ToUtf16(home.Join("My Games/")), u"Play Korvessa", places,
                          "\x89PNG fake");
    }
    const std::string id = DesktopId(home.Join("My Games/"));
    const std::string onDesktop = home.Join("Desktop/Korvessa Online.desktop");
    const std::string inMenu = home.Join("apps/" + id + ".desktop");
    ASSERT_TRUE(home.Exists("Desktop/Korvessa Online.desktop"));
    EXPECT_EQ(home.ReadFile("Desktop/Korvessa Online.desktop"),
              home.ReadFile("apps/" + id + ".desktop"));
    // Both entries must be executable (0755), as desktops may refuse to start an entry that isn't.
    EXPECT_EQ(Mode(onDesktop), 0755u);
    EXPECT_EQ(Mode(inMenu), 0755u);
    EXPECT_EQ(home.ReadFile("icons/" + id + ".png"), "\x89PNG fake");
    EXPECT_NE(home.ReadFile("Desktop/Korvessa Online.desktop")
                  .find("Icon=" + home.Join("icons/" + id + ".png") + "\n"),
              std::string::npos);
    EXPECT_NE(home.ReadFile("Desktop/Korvessa Online.desktop").find("StartupWMClass=" + id + "\n"),
              std::string::npos);
    // Exactly one file on the desktop shows the second run rewrote the first entry.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.Join("Desktop")),
                            std::filesystem::directory_iterator()),
              1);

    // The skip comes after every other check, so only the outside validation is lost when the tool
    // is missing.
    if (RunProcess({"sh", "-c", "command -v desktop-file-validate"}).exitCode != 0) {
        GTEST_SKIP() << "desktop-file-validate is missing (Debian package desktop-file-utils)";
    }
    const auto r = RunProcess({"desktop-file-validate", onDesktop});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;
}

// The launcher's own arguments go after the quoted path in Exec, each quoted separately. A later
// run without them writes the plain Exec line back, in both places.
TEST(DesktopShortcut, TheLaunchersOwnOptionsFollowTheTarget) {
    TempDir home;
    std::filesystem::create_directories(home.Join("Desktop"));
    DesktopPlaces places{home.Join("Desktop"), home.Join("apps"), home.Join("icons")};
    const std::string folder = home.Join("My Games/");
    const std::string id = DesktopId(folder);
    const std::string exec = "Exec=\"" + folder + "launcher\"";
    const struct {
        std::vector<std::string> arguments;
        std::string execLine;
    } runs[] = {
        {{"--limit-rate", "2M"}, exec + " \"--limit-rate\" \"2M\"\n"},
        // The next start without the option: the shortcut is as it always was.
        {{}, exec + "\n"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.execLine);
        CreateDesktopIcon(Utf8ToUtf16(folder + "launcher"), u"Korvessa", Utf8ToUtf16(folder),
                          u"Play Korvessa", places, "png", run.arguments);
        for (const std::string& entry :
             {std::string("Desktop/Korvessa.desktop"), "apps/" + id + ".desktop"}) {
            const std::string text = home.ReadFile(entry);
            EXPECT_NE(text.find("\n" + run.execLine), std::string::npos) << text;
        }
        if (RunProcess({"sh", "-c", "command -v desktop-file-validate"}).exitCode == 0) {
            const auto r =
                RunProcess({"desktop-file-validate", home.Join("Desktop/Korvessa.desktop")});
            EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        }
    }
}

// DesktopId is "korvessa-launcher-" followed by the first 12 hex digits of the MD5 of the folder
// with its trailing slash removed. A backslash is not treated as a separator, so a\b differs from
// a/b. With no desktop place (nullopt), only the menu entry and the icon are written, one pair per
// folder.
TEST(DesktopShortcut, EachClientFolderHasItsOwnMenuEntryAndIcon) {
    // Stable, short, and one per folder however its end is spelt.
    const std::string live = DesktopId("/home/p/Korvessa/");
    EXPECT_EQ(live, DesktopId("/home/p/Korvessa"));
    EXPECT_EQ(live, "korvessa-launcher-" + DigestToHex(Md5Of("/home/p/Korvessa")).substr(0, 12));
    EXPECT_NE(live, DesktopId("/home/p/Korvessa Test/"));
    EXPECT_NE(DesktopId("/x/a\\b/"), DesktopId("/x/a/b/"));

    TempDir home;
    DesktopPlaces places{std::nullopt, home.Join("apps"), home.Join("icons")};
    struct Client {
        std::string folder;
        std::string png;
    };
    const Client clients[] = {{home.Join("Korvessa/"), "live png"},
                              {home.Join("Korvessa Test/"), "test png"}};
    for (const Client& c : clients) {
        CreateDesktopIcon(Utf8ToUtf16(c.folder + "launcher"), u"Korvessa", Utf8ToUtf16(c.folder),
                          u"Play Korvessa", places, c.png);
    }
    for (const Client& c : clients) {
        SCOPED_TRACE(c.folder);
        const std::string id = DesktopId(c.folder);
        const std::string entry = home.ReadFile("apps/" + id + ".desktop");
        EXPECT_NE(entry.find("Path=" + c.folder + "\n"), std::string::npos) << entry;
        EXPECT_NE(entry.find("StartupWMClass=" + id + "\n"), std::string::npos) << entry;
        EXPECT_EQ(home.ReadFile("icons/" + id + ".png"), c.png);
    }
}

// The old shared entry korvessa-launcher.desktop and its icon are removed only when the entry was
// written for this launcher's folder. Another folder's entry stays.
TEST(DesktopShortcut, TheSharedEntryOfEarlierVersionsGoesOnlyWhenItStartsThisLauncher) {
    struct Case {
        const char* what;
        std::string legacyFolder;  // the folder whose launcher wrote the old entry
        bool removed;
    };
    TempDir home;
    const std::string folder = home.Join("Korvessa/");
    const Case cases[] = {{"this launcher's", folder, true},
                          {"another folder's", home.Join("Korvessa Test/"), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folders are cleared before each case because the first case deletes the old files.
        std::filesystem::remove_all(home.Join("apps"));
        std::filesystem::remove_all(home.Join("icons"));
        const std::string legacyIcon = home.Join("icons/korvessa-launcher.png");
        home.WriteFile("icons/korvessa-launcher.png", "old png");
        home.WriteFile("apps/korvessa-launcher.desktop",
                       DesktopEntryText(Utf8ToUtf16(c.legacyFolder + "launcher"), u"Korvessa",
                                        Utf8ToUtf16(c.legacyFolder), u"Play Korvessa", legacyIcon,
                                        "korvessa-launcher"));
        DesktopPlaces places{std::nullopt, home.Join("apps"), home.Join("icons")};
        CreateDesktopIcon(Utf8ToUtf16(folder + "launcher"), u"Korvessa", Utf8ToUtf16(folder),
                          u"Play Korvessa", places, "new png");
        EXPECT_EQ(home.Exists("apps/korvessa-launcher.desktop"), !c.removed);
        EXPECT_EQ(home.Exists("icons/korvessa-launcher.png"), !c.removed);
        EXPECT_TRUE(home.Exists("apps/" + DesktopId(folder) + ".desktop"));
    }
}

// Names that are empty, "." or "..", or that contain '/', '\\' or a newline, write nothing. The
// desktop stays empty, no apps folder is made, and no file lands outside the places.
TEST(DesktopShortcut, NamesThatWriteNothing) {
    // "\\" separates on Windows: the rule is one for both systems.
    for (const UnicodeString name :
         {u"", u".", u"..", u"../Escape", u"a/b", u"line\nbreak", u"..\\Escape", u"a\\b"}) {
        TempDir home;
        std::filesystem::create_directories(home.Join("Desktop"));
        DesktopPlaces places{home.Join("Desktop"), home.Join("apps"), home.Join("icons")};
        CreateDesktopIcon(u"/x/launcher", name, u"/x/", u"Play Korvessa", places, "png");
        EXPECT_TRUE(std::filesystem::is_empty(home.Path() + "/Desktop")) << Utf16ToUtf8(name);
        EXPECT_FALSE(home.Exists("apps")) << Utf16ToUtf8(name);
        EXPECT_FALSE(home.Exists("Escape.desktop"));
    }
}

}  // namespace
}  // namespace korv::test
