// Starting the game: run bit, blanks in the path, Wine for Windows programs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/GameStart.h"
#include "tests/support/TempDir.h"

namespace korv::test {
namespace {

// Polls up to 200 times at 25 ms, about five seconds, because the started game runs on its own and
// writes its file later. The final Exists call still counts a file that appears during the last
// sleep.
bool WaitForFile(const TempDir& dir, const std::string& name) {
    for (int i = 0; i < 200 && !dir.Exists(name); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return dir.Exists(name);
}

// Sets PATH for its own lifetime and puts the previous value back when destroyed. If PATH was
// unset, an empty string is put back.
class ScopedPath {
  public:
    explicit ScopedPath(const std::string& value)
        : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        ::setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath() { ::setenv("PATH", old_.c_str(), 1); }

  private:
    std::string old_;
};

TEST(GameStart, AGameWithBlanksInItsPathAndNoRunBitStarts) {
    TempDir dir;
    dir.WriteFile("My Games/Kor vessa/game", "#!/bin/sh\necho \"$@\" > \"${0%/*}/ran\"\n");
    const std::string game = dir.Join("My Games/Kor vessa/game");
    ::chmod(game.c_str(), 0644);
    std::string reason;
    ASSERT_TRUE(StartGame(game, reason)) << reason;
    EXPECT_TRUE(WaitForFile(dir, "My Games/Kor vessa/ran"));
    struct stat st {};
    ASSERT_EQ(::stat(game.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

// Three failures, each with its reason: a missing path gives the system's "No such file or
// directory", a folder gives "not a file", and a file with neither an interpreter line nor an ELF
// header gives "Exec format error".
TEST(GameStart, WhatCannotBeStartedSaysWhy) {
    TempDir dir;
    ::mkdir(dir.Join("folder").c_str(), 0755);
    dir.WriteFile("noscript", "no interpreter line, no ELF header");
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"missing", "No such file or directory"},
        {"folder", "not a file"},
        {"noscript", "Exec format error"},
    };
    for (const auto& c : cases) {
        std::string reason;
        EXPECT_FALSE(StartGame(dir.Join(c.name), reason)) << c.name;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
    }
}

TEST(GameStart, WindowsProgramsStartThroughWine) {
    TempDir dir;
    // Written under another name and renamed: the test reads it once it exists.
    dir.WriteFile("bin/wine", "#!/bin/sh\necho \"$1\" > \"" + dir.Join("wine-ran.tmp") +
                                  "\" && /bin/mv \"" + dir.Join("wine-ran.tmp") + "\" \"" +
                                  dir.Join("wine-ran") + "\"\n");
    ::chmod(dir.Join("bin/wine").c_str(), 0755);
    // The file has an upper-case .EXE name and begins with "MZ".
    dir.WriteFile("Game.EXE", "MZ");
    std::string reason;
    {
        // Kept in its own block, so PATH is restored before the test waits on the fake wine's
        // output.
        ScopedPath path(dir.Join("bin"));
        ASSERT_TRUE(StartGame(dir.Join("Game.EXE"), reason)) << reason;
    }
    ASSERT_TRUE(WaitForFile(dir, "wine-ran"));
    // The fake wine echoes its first argument, so this shows that the full game path was handed
    // over as one argument.
    EXPECT_EQ(dir.ReadFile("wine-ran"), dir.Join("Game.EXE") + "\n");
    {
        // PATH names a folder that does not exist, so no wine can be found and StartGame must fail
        // with a reason.
        ScopedPath path(dir.Join("nowhere"));
        EXPECT_FALSE(StartGame(dir.Join("Game.EXE"), reason));
        EXPECT_NE(reason.find("Wine is not installed"), std::string::npos) << reason;
    }
}

TEST(GameStart, TheLauncherAndItsLibrariesAreLoadedModules) {
    char self[4096] = {};
    // readlink does not add a terminating NUL. Reading at most sizeof self - 1 bytes into the
    // zeroed buffer keeps one.
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_TRUE(IsLoadedModule(self));
    std::ifstream maps("/proc/self/maps");
    std::string line, library;
    while (std::getline(maps, line) && library.empty()) {
        // In a /proc/self/maps line, the mapped file's path starts at the first '/', so the
        // substring from there is the library path.
        if (line.find("libc.so") != std::string::npos) library = line.substr(line.find('/'));
    }
    ASSERT_FALSE(library.empty());
    EXPECT_TRUE(IsLoadedModule(library));
    TempDir dir;
    dir.WriteFile("game", "x");
    // A file that exists but is not mapped into the process does not count as loaded.
    EXPECT_FALSE(IsLoadedModule(dir.Join("game")));
    EXPECT_FALSE(IsLoadedModule(dir.Join("missing")));
}

}  // namespace
}  // namespace korv::test
