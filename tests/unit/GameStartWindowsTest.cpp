// Starting the game on Windows: a path with blanks and non-ASCII letters
// reaches CreateProcessW whole; the loader's list answers "is it loaded".
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/CommandLine.h"
#include "platform/GameStart.h"
#include "platform/Process.h"
#include "platform/WindowsText.h"

namespace korv::test {
namespace {

namespace fs = std::filesystem;

TEST(GameStartWindows, AGameWithBlanksAndNonAsciiLettersInItsPathStarts) {
    // The folder name has a blank, a non-ASCII letter and the process id, so two runs at once do
    // not share a folder.
    const fs::path dir =
        fs::temp_directory_path() /
        (u8"Meine Spiele \u00fc " + fs::path(std::to_string(::GetCurrentProcessId())).u8string());
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The probe started without arguments notes "started" beside itself.
    const fs::path game = dir / u8"Spiel \u00e4.exe";
    // KORV_SELFUPDATE_PROBE names the probe program, which is copied to a game name that also has
    // a blank and a non-ASCII letter.
    fs::copy_file(fs::path(WideText(KORV_SELFUPDATE_PROBE)), game);
    std::string reason;
    ASSERT_TRUE(StartGame(PathToUtf8(game), reason)) << reason;
    bool started = false;
    // Polls up to 1200 times at 50 ms, about a minute, because the probe runs apart from the test.
    for (int i = 0; i < 1200 && !(started = fs::exists(dir / "started.txt")); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(started);
    EXPECT_FALSE(StartGame(PathToUtf8(dir / u8"fehlt.exe"), reason));
    EXPECT_FALSE(reason.empty());
    // A folder is not something that can be started.
    EXPECT_FALSE(StartGame(PathToUtf8(dir), reason));
    std::error_code ec;
    // Removal is retried while the folder still exists; errors land in ec instead of throwing.
    for (int i = 0; i < 100 && (fs::remove_all(dir, ec), fs::exists(dir)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// What the runtime's parser reads back is what went in.
TEST(GameStartWindows, QuotedArgumentsComeBackWhole) {
    // The cases cover an empty argument, blanks, embedded quotes, trailing backslashes, a
    // backslash before a quote, a tab, UTF-8 text, a UNC path ending in a backslash and a leading
    // dash. CommandLineToArgvW treats backslashes specially only where they precede a quote, so
    // these are the inputs that need quoting care.
    const std::vector<std::string> args = {"C:\\My Games\\game.exe",
                                           "",
                                           "a b",
                                           "say \"hi\"",
                                           "end\\",
                                           "two\\\\",
                                           "a\\\"b",
                                           "tab\there",
                                           "\xC3\xBC \xE2\x82\xAC",
                                           "\\\\server\\share\\",
                                           "-x"};
    const std::wstring line = WideText(BuildCommandLine(args));
    int count = 0;
    // CommandLineToArgvW allocates the array in one block, which LocalFree releases.
    wchar_t** parsed = ::CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(parsed, nullptr);
    std::vector<std::string> back;
    // The first element is also compared, so the program path must survive quoting like any other
    // argument.
    for (int i = 0; i < count; ++i) back.push_back(TextFromWide(parsed[i]));
    ::LocalFree(parsed);
    EXPECT_EQ(back, args) << TextFromWide(line);
}

TEST(GameStartWindows, LoadedModulesAreTheExecutableAndItsLibraries) {
    EXPECT_TRUE(IsLoadedModule(PathToUtf8(ExecutablePath())));
    wchar_t system[MAX_PATH];
    ::GetSystemDirectoryW(system, MAX_PATH);
    // kernel32.dll from the system folder is loaded into every Win32 process.
    EXPECT_TRUE(IsLoadedModule(TextFromWide(system) + "\\kernel32.dll"));
    EXPECT_FALSE(IsLoadedModule(TextFromWide(system) + "\\no-such-library.dll"));
    // A path that only adds a suffix to the executable's path is not loaded, so matching is on the
    // whole path.
    EXPECT_FALSE(IsLoadedModule(PathToUtf8(ExecutablePath()) + ".other"));
}

}  // namespace
}  // namespace korv::test
