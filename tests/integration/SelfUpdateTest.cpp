// The launcher replacing itself: a copy of a small program that runs the job
// stands in for the launcher, in a folder of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Units/SelfUpdate.h"
#include "tests/support/ServerTree.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace korv::test {
namespace {

const std::string kNewLauncher = "#!/bin/sh\necho started > started.txt\n";

int RunProbe(const TempDir& dir, const std::string& name, const std::string& address) {
    const std::string exe = dir.Join(name);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.Path().c_str());
    posix_spawn_file_actions_addopen(&actions, 1, dir.Join("probe.log").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const char* argv[] = {exe.c_str(), address.c_str(), nullptr};
    pid_t pid = -1;
    const int r =
        posix_spawn(&pid, exe.c_str(), &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitForFile(const TempDir& dir, const std::string& name) {
    for (int i = 0; i < 200; ++i) {
        if (dir.Exists(name)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

class SelfUpdateTest : public ::testing::Test {
  protected:
    void Install(const std::string& name) {
        std::filesystem::copy_file(KORV_SELFUPDATE_PROBE, dir_.Join(name));
        original_ = dir_.ReadFile(name);
    }
    TempDir dir_;
    FaultServer server_;
    std::string original_;
};

TEST_F(SelfUpdateTest, SameNameArrivesAsNewAndReplacesTheRunningCopy) {
    Install("Launcher");
    server_.SetHandler(TreeHandler(BuildTree({}, "10", ClientFile("Launcher", kNewLauncher))));
    EXPECT_EQ(RunProbe(dir_, "Launcher", server_.BaseUrl()), 0) << dir_.ReadFile("probe.log");
    ASSERT_TRUE(WaitForFile(dir_, "started.txt")) << dir_.ReadFile("probe.log");
    EXPECT_EQ(dir_.ReadFile("Launcher"), kNewLauncher);
    EXPECT_FALSE(dir_.Exists("Launcher.new"));
    // The script removes itself after starting the new copy.
    for (int i = 0; i < 100 && dir_.Exists("update.sh"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(dir_.Exists("update.sh"));
    struct stat st {};
    ASSERT_EQ(::stat(dir_.Join("Launcher").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    // The launcher's own file was asked for with its ".bz2" name.
    EXPECT_EQ(server_.Requests()[1].target, "/Launcher.bz2");
}

TEST_F(SelfUpdateTest, OtherNameIsWrittenUnderItsOwnNameAndTheOldCopyRemoved) {
    Install("Launcher");
    server_.SetHandler(TreeHandler(BuildTree({}, "10", ClientFile("New Launcher", kNewLauncher))));
    EXPECT_EQ(RunProbe(dir_, "Launcher", server_.BaseUrl()), 0) << dir_.ReadFile("probe.log");
    ASSERT_TRUE(WaitForFile(dir_, "started.txt")) << dir_.ReadFile("probe.log");
    EXPECT_EQ(dir_.ReadFile("New Launcher"), kNewLauncher);
    for (int i = 0; i < 100 && dir_.Exists("Launcher"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(dir_.Exists("Launcher"));
}

TEST_F(SelfUpdateTest, UpToDateLauncherGoesOnWithTheUpdate) {
    Install("Launcher");
    // The manifest describes exactly the running copy, in upper case.
    auto tree = BuildTree({ClientFile("a.txt", "a")}, "10", ClientFile("Launcher", original_));
    server_.SetHandler(TreeHandler(tree));
    EXPECT_EQ(RunProbe(dir_, "Launcher", server_.BaseUrl()), 0) << dir_.ReadFile("probe.log");
    EXPECT_EQ(dir_.ReadFile("a.txt"), "a");
    EXPECT_EQ(dir_.ReadFile("Launcher"), original_);
}

TEST_F(SelfUpdateTest, MismatchOrRefusedPathLeavesEverythingAsItWas) {
    Install("Launcher");
    struct Case {
        const char* name;
        std::string manifestSelfPath;
        bool corruptDigest;
        bool expectRequest;
    };
    const Case cases[] = {
        {"DigestMismatch", "Launcher", true, true},
        {"ParentFolder", "..\\Launcher", false, false},
        {"Quote", "Laun\"cher", false, false},
        {"Percent", "Launcher%20", false, false},
    };
    for (const auto& c : cases) {
        server_.ClearRequests();
        auto tree = BuildTree({}, "10", ClientFile(c.manifestSelfPath, kNewLauncher));
        if (c.corruptDigest) {
            const auto at = tree.manifest.find("hash=\"") + 6;
            tree.manifest[at] = tree.manifest[at] == '0' ? '1' : '0';
        }
        server_.SetHandler(TreeHandler(tree));
        EXPECT_EQ(RunProbe(dir_, "Launcher", server_.BaseUrl()), 1) << c.name;
        EXPECT_EQ(dir_.ReadFile("Launcher"), original_) << c.name;
        EXPECT_FALSE(dir_.Exists("update.sh")) << c.name;
        EXPECT_NE(dir_.ReadFile("probe.log").find("Could not update files"), std::string::npos)
            << c.name;
        EXPECT_EQ(server_.Requests().size(), c.expectRequest ? 2u : 1u) << c.name;
    }
}

TEST(SelfUpdateScripts, WindowsScriptBytes) {
    EXPECT_EQ(BuildUpdateBat("Launcher.exe", "Launcher.exe", 4242, true),
              "@echo off\r\nchcp 65001\r\ntaskkill /PID 4242\r\nping 127.0.0.1 -n 3 > nul\r\n"
              "del \"Launcher.exe\"\r\nren \"Launcher.exe.new\" \"Launcher.exe\"\r\n"
              "start \"\" \"Launcher.exe\"\r\ndel update.bat\r\n");
    EXPECT_EQ(BuildUpdateBat("Launcher.exe", "NewLauncher.exe", 7, false),
              "@echo off\r\nchcp 65001\r\ntaskkill /PID 7\r\nping 127.0.0.1 -n 3 > nul\r\n"
              "del \"Launcher.exe\"\r\nstart \"\" \"NewLauncher.exe\"\r\ndel update.bat\r\n");
}

TEST(SelfUpdateScripts, PathsThatMayGoIntoTheScript) {
    const struct {
        const char* path;
        bool accepted;
    } cases[] = {
        {"Launcher.exe", true}, {"bin\\Launcher", true}, {"it's here", true}, {"..\\x", false},
        {"/usr/bin/x", false},  {"C:\\x", false},        {"a\"b", false},     {"%TEMP%x", false},
        {"a\nrm -rf", false},   {"tab\there", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SelfPathAccepted(c.path), c.accepted) << c.path;
    EXPECT_EQ(ShellQuote("it's"), "'it'\\''s'");
}

}  // namespace
}  // namespace korv::test
