// The desktop shortcut: a Desktop Entry on the desktop and in the applications menu.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "Units/Misc.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace korv::test {
namespace {

mode_t Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(DesktopShortcut, PlacesFollowTheXdgSettings) {
    TempDir home;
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

TEST(DesktopShortcut, TheEntryQuotesTheLauncherPath) {
    const std::string text =
        DesktopEntryText(u"/home/p/My Games/Kor \"vessa\"/100%/a\\b/launcher", u"Korvessa",
                         u"/home/p/My Games/", u"Play Korvessa", "/icons/korvessa-launcher.png");
    EXPECT_EQ(text,
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Version=1.0\n"
              "Name=Korvessa\n"
              "Comment=Play Korvessa\n"
              "Exec=\"/home/p/My Games/Kor \\\\\"vessa\\\\\"/100%%/a\\\\\\\\b/launcher\"\n"
              "Path=/home/p/My Games/\n"
              "Icon=/icons/korvessa-launcher.png\n"
              "Terminal=false\n"
              "Categories=Game;\n"
              "StartupWMClass=korvessa-launcher\n");
}

TEST(DesktopShortcut, WritesBothEntriesAndTheIconAndRewritesThem) {
    TempDir home;
    std::filesystem::create_directories(home.Join("Desktop"));
    DesktopPlaces places{home.Join("Desktop"), home.Join("apps"), home.Join("icons")};
    const std::string launcher = home.Join("My Games/launcher");
    for (int run = 0; run < 2; ++run) {
        CreateDesktopIcon(Utf8ToUtf16(launcher), u"Korvessa Online",
                          Utf8ToUtf16(home.Join("My Games/")), u"Play Korvessa", places,
                          "\x89PNG fake");
    }
    const std::string onDesktop = home.Join("Desktop/Korvessa Online.desktop");
    const std::string inMenu = home.Join("apps/korvessa-launcher.desktop");
    ASSERT_TRUE(home.Exists("Desktop/Korvessa Online.desktop"));
    EXPECT_EQ(home.ReadFile("Desktop/Korvessa Online.desktop"),
              home.ReadFile("apps/korvessa-launcher.desktop"));
    EXPECT_EQ(Mode(onDesktop), 0755u);
    EXPECT_EQ(Mode(inMenu), 0755u);
    EXPECT_EQ(home.ReadFile("icons/korvessa-launcher.png"), "\x89PNG fake");
    EXPECT_NE(home.ReadFile("Desktop/Korvessa Online.desktop")
                  .find("Icon=" + home.Join("icons/korvessa-launcher.png") + "\n"),
              std::string::npos);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.Join("Desktop")),
                            std::filesystem::directory_iterator()),
              1);

    if (RunProcess({"sh", "-c", "command -v desktop-file-validate"}).exitCode != 0) {
        GTEST_SKIP() << "desktop-file-validate is missing (Debian package desktop-file-utils)";
    }
    const auto r = RunProcess({"desktop-file-validate", onDesktop});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("error"), std::string::npos) << r.out;
}

TEST(DesktopShortcut, NamesThatWriteNothing) {
    for (const UnicodeString name : {u"", u".", u"..", u"../Escape", u"a/b", u"line\nbreak"}) {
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
