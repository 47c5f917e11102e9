// The launcher replacing itself: a copy of a small program that runs the job
// stands in for the launcher, in a folder of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Units/UpdateScript.h"
#include "tests/support/SelfUpdateProbe.h"
#include "tests/support/ServerTree.h"
#include "tests/support/Subprocess.h"

namespace korv::test {
namespace {

// Like the launcher, the new copy makes its own folder its working folder.
const std::string kNewLauncher =
    "#!/bin/sh\ncd -- \"${0%/*}\" || exit 1\necho started > started.txt\n";

// Each test gets its own temporary folder and fault server; original_ holds the bytes Install
// placed, for comparing after runs that must not swap the launcher.
class SelfUpdateTest : public ::testing::Test {
  protected:
    void Install(const std::string& name) { original_ = InstallProbe(dir_, name); }
    TempDir dir_;
    FaultServer server_;
    std::string original_;
};

TEST_F(SelfUpdateTest, SameNameArrivesAsNewAndReplacesTheRunningCopy) {
    Install("Launcher");
    server_.SetHandler(TreeHandler(BuildTree({}, "10", ClientFile("Launcher", kNewLauncher))));
    // A status of 0 is the run that ends well; the cut run further down expects 1. probe.log is
    // printed on failure.
    EXPECT_EQ(RunProbe(dir_, "Launcher", server_.BaseUrl()), 0) << dir_.ReadFile("probe.log");
    ASSERT_TRUE(WaitForFile(dir_, "started.txt")) << dir_.ReadFile("probe.log");
    EXPECT_EQ(dir_.ReadFile("Launcher"), kNewLauncher);
    // The staging file Launcher.new must be gone once the new bytes sit under Launcher.
    EXPECT_FALSE(dir_.Exists("Launcher.new"));
    // The script removes itself after starting the new copy.
    EXPECT_TRUE(WaitForRemoval(dir_, "update.sh"));
    // The new copy must carry an executable mode, or the next start would fail.
    EXPECT_TRUE(IsExecutable(dir_.Join("Launcher")));
    // The launcher's own file was asked for with its ".bz2" name.
    EXPECT_EQ(server_.Requests()[1].target, "/Launcher.bz2");
}

TEST_F(SelfUpdateTest, OtherNameIsWrittenUnderItsOwnNameAndTheOldCopyRemoved) {
    Install("Launcher");
    // With a different name, the new copy is written as New Launcher directly and the old file is
    // left for the script to remove.
    server_.SetHandler(TreeHandler(BuildTree({}, "10", ClientFile("New Launcher", kNewLauncher))));
    EXPECT_EQ(RunProbe(dir_, "Launcher", server_.BaseUrl()), 0) << dir_.ReadFile("probe.log");
    ASSERT_TRUE(WaitForFile(dir_, "started.txt")) << dir_.ReadFile("probe.log");
    EXPECT_EQ(dir_.ReadFile("New Launcher"), kNewLauncher);
    // The removal happens in the script after the probe has ended, hence the wait.
    EXPECT_TRUE(WaitForRemoval(dir_, "Launcher"));
}

// The client folder is the launcher's own, whoever started it from wherever.
TEST_F(SelfUpdateTest, StartedFromAnotherWorkingFolderReplacesItselfInItsOwnFolder) {
    Install("Launcher");
    TempDir elsewhere;
    server_.SetHandler(TreeHandler(BuildTree({}, "10", ClientFile("Launcher", kNewLauncher))));
    EXPECT_EQ(RunProbe(dir_, "Launcher", server_.BaseUrl(), elsewhere.Path()), 0)
        << dir_.ReadFile("probe.log");
    ASSERT_TRUE(WaitForFile(dir_, "started.txt")) << dir_.ReadFile("probe.log");
    EXPECT_EQ(dir_.ReadFile("Launcher"), kNewLauncher);
    EXPECT_TRUE(IsExecutable(dir_.Join("Launcher")));
    EXPECT_FALSE(dir_.Exists("Launcher.new"));
    EXPECT_TRUE(WaitForRemoval(dir_, "update.sh"));
    // The folder the probe was started from stays empty: neither the script nor any download lands
    // in the working folder.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.Path()));
}

TEST_F(SelfUpdateTest, StartedFromAnotherWorkingFolderUpdatesItsOwnFolder) {
    Install("Launcher");
    TempDir elsewhere;
    // The self entry carries exactly the installed bytes, so no swap happens and the run goes on
    // to fetch data\a.txt.
    server_.SetHandler(TreeHandler(
        BuildTree({ClientFile("data\\a.txt", "a")}, "10", ClientFile("Launcher", original_))));
    EXPECT_EQ(RunProbe(dir_, "Launcher", server_.BaseUrl(), elsewhere.Path()), 0)
        << dir_.ReadFile("probe.log");
    EXPECT_EQ(ContentOf(dir_, "data/a.txt"), "a");
    EXPECT_TRUE(dir_.Exists("data.dat"));
    EXPECT_EQ(dir_.ReadFile("Launcher"), original_);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.Path()));
}

TEST_F(SelfUpdateTest, ACutNewCopyIsResumedByTheNextStart) {
    Install("Launcher");
    // Long enough to be cut inside its second compressed block.
    std::string launcher = kNewLauncher;
    // Appends numbered comment lines, which the new copy's shell ignores, until the script passes
    // 1.5 MB.
    for (int i = 0; launcher.size() < 1'500'000; ++i) {
        launcher += "# " + std::to_string(i * 2654435761u) + "\n";
    }
    const ServerTree tree = BuildTree({}, "10", ClientFile("Launcher", launcher));
    const std::string& stream = tree.streams.at("Launcher.bz2");
    // Same integer rule as in the resume tests: a 200,000-byte stream is cut at 160,000, and the
    // second start must ask for bytes=160000-.
    const size_t cut = stream.size() * 8 / 10;
    // The closures keep tree and stream by reference, so serve may only be used while this test's
    // locals live.
    const auto serve = [&](size_t cutAt) {
        server_.SetHandler([&, cutAt, rest = TreeHandler(tree)](const Request& r) {
            // Only the launcher's stream gets a range-aware answer with the tag "l-2"; a cutAt of
            // npos sends the stream whole.
            return r.Path() == "/Launcher.bz2" ? Reply::Ranged(r, stream, "\"l-2\"", cutAt)
                                               : rest(r);
        });
    };
    serve(cut);
    // The cut run fails with 1, leaves the running launcher as it was and no staging file, but
    // keeps the partial folder.
    EXPECT_EQ(RunProbe(dir_, "Launcher", server_.BaseUrl()), 1) << dir_.ReadFile("probe.log");
    EXPECT_EQ(dir_.ReadFile("Launcher"), original_);
    EXPECT_FALSE(dir_.Exists("Launcher.new"));
    EXPECT_TRUE(dir_.Exists("partial"));

    server_.ClearRequests();
    serve(std::string::npos);
    EXPECT_EQ(RunProbe(dir_, "Launcher", server_.BaseUrl()), 0) << dir_.ReadFile("probe.log");
    ASSERT_TRUE(WaitForFile(dir_, "started.txt")) << dir_.ReadFile("probe.log");
    EXPECT_TRUE(dir_.ReadFile("Launcher") == launcher);
    const auto requests = server_.Requests();
    // Exactly two requests in the resumed run, the launcher's being the second, carrying the cut
    // offset and the tag from the first run.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Header("Range"), "bytes=" + std::to_string(cut) + "-");
    EXPECT_EQ(requests[1].Header("If-Range"), "\"l-2\"");
    // Kept bytes go once the new copy is in place.
    EXPECT_FALSE(dir_.Exists("partial"));
}

// A name that begins with "-" must never be read as an option by the script.
TEST(SelfUpdateDashName, LauncherIsReplacedAndStarted) {
    // Names starting with a dash, once with the same name for the running and the new copy and
    // once with different names.
    const struct {
        const char* running;
        const char* self;
    } cases[] = {{"-Launcher", "-Launcher"}, {"-Launcher", "-New Launcher"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.running) + " -> " + c.self);
        TempDir dir;
        FaultServer server;
        // The return value goes unused: these cases compare only with kNewLauncher.
        InstallProbe(dir, c.running);
        server.SetHandler(TreeHandler(BuildTree({}, "10", ClientFile(c.self, kNewLauncher))));
        EXPECT_EQ(RunProbe(dir, c.running, server.BaseUrl()), 0) << dir.ReadFile("probe.log");
        ASSERT_TRUE(WaitForFile(dir, "started.txt")) << dir.ReadFile("probe.log");
        EXPECT_EQ(ContentOf(dir, c.self), kNewLauncher);
        EXPECT_TRUE(IsExecutable(dir.Join(c.self)));
        EXPECT_FALSE(dir.Exists(std::string(c.self) + ".new"));
        EXPECT_TRUE(WaitForRemoval(dir, "update.sh"));
        // The old copy goes unless the new one took its name.
        EXPECT_TRUE(WaitUntil(dir, c.running, std::string(c.running) == c.self));
    }
}

// An up-to-date self entry must not stop the job: a.txt is still fetched and the launcher file
// keeps its bytes.
TEST_F(SelfUpdateTest, UpToDateLauncherGoesOnWithTheUpdate) {
    Install("Launcher");
    // The manifest describes exactly the running copy, in upper case.
    auto tree = BuildTree({ClientFile("a.txt", "a")}, "10", ClientFile("Launcher", original_));
    server_.SetHandler(TreeHandler(tree));
    EXPECT_EQ(RunProbe(dir_, "Launcher", server_.BaseUrl()), 0) << dir_.ReadFile("probe.log");
    EXPECT_EQ(dir_.ReadFile("a.txt"), "a");
    EXPECT_EQ(dir_.ReadFile("Launcher"), original_);
}

// The script as the launcher leaves it, run by /bin/sh once the launcher ended.
TEST(SelfUpdateScripts, ShellScriptPutsTheNewCopyInPlaceOrLeavesTheOldOne) {
    const std::string kOldLauncher = "old launcher";
    const struct {
        const char* name;
        std::string running;
        std::string target;
        bool newFileExists;  // as the job saw it
        bool arrived;        // the new copy is on disk when the script runs
    } cases[] = {
        {"SameNameWithItsNewCopy", "Launcher", "Launcher", true, true},
        {"OtherName", "Launcher", "New Launcher", false, true},
        {"QuoteAndSpaceInTheName", "it's mine", "it's mine", true, true},
        {"NewCopyMissing", "Launcher", "Launcher", true, false},
        {"OtherNameMissing", "Launcher", "New Launcher", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.WriteFile(c.running, kOldLauncher);
        // Where the job left the new copy: under the target plus ".new" when it shares the running
        // name (Launcher.new), otherwise under the target itself (New Launcher).
        const std::string arrival = c.newFileExists ? c.target + ".new" : c.target;
        if (c.arrived) dir.WriteFile(arrival, kNewLauncher);
        // The script gets full paths, the flag for a staging file and its own path; the checks
        // below expect that path gone afterward.
        const std::string script = BuildUpdateScript(dir.Join(c.running), dir.Join(c.target),
                                                     static_cast<unsigned long>(EndedProcess()),
                                                     c.newFileExists, dir.Join("update.sh"));
        dir.WriteFile("update.sh", script);
        RunProcess({"/bin/sh", dir.Join("update.sh")});

        if (c.arrived) {
            ASSERT_TRUE(WaitForFile(dir, "started.txt")) << script;
            EXPECT_EQ(ContentOf(dir, c.target), kNewLauncher);
            EXPECT_TRUE(IsExecutable(dir.Join(c.target)));
            EXPECT_FALSE(dir.Exists(c.target + ".new"));
            // The old name survives only when it is also the target, as in QuoteAndSpaceInTheName.
            EXPECT_EQ(dir.Exists(c.running), c.running == c.target);
            EXPECT_FALSE(dir.Exists("update.sh"));
        } else {
            // A player keeps a launcher: the old one stays and nothing starts.
            EXPECT_EQ(ContentOf(dir, c.running), kOldLauncher) << script;
            // With no new copy, the target exists only if it is the old launcher's own name; in
            // OtherNameMissing nothing appears under New Launcher.
            EXPECT_EQ(dir.Exists(c.target), c.running == c.target);
            // Half a second gives a copy started by mistake time to write started.txt before the
            // check.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_FALSE(dir.Exists("started.txt"));
        }
    }
}

// ASCII only: every name comes through the environment. The new copy replaces
// the old one by a move before anything is deleted.
TEST(SelfUpdateScripts, WindowsScriptBytes) {
    // With a staging file the script retries moving it over the target until it is gone, pausing
    // with ping between tries; after 30 failed tries it ends without starting anything, so the old
    // copy stays.
    EXPECT_EQ(BuildUpdateBat(4242, true),
              "@echo off\r\ntaskkill /PID 4242\r\nset n=0\r\n:retry\r\n"
              "move /y \"%KORV_NEW%\" \"%KORV_TARGET%\" > nul 2>&1\r\n"
              "if not exist \"%KORV_NEW%\" goto start\r\n"
              "set /a n+=1\r\nif %n% geq 30 goto end\r\nping 127.0.0.1 -n 2 > nul\r\n"
              "goto retry\r\n:start\r\nstart \"\" \"%KORV_TARGET%\"\r\n:end\r\n"
              "del \"%~f0\"\r\n");
    // With a different name it deletes the old copy instead, and after 30 failed tries starts the
    // new one all the same; both scripts delete themselves last.
    EXPECT_EQ(BuildUpdateBat(7, false),
              "@echo off\r\ntaskkill /PID 7\r\nset n=0\r\n:retry\r\n"
              "del /f \"%KORV_OLD%\" > nul 2>&1\r\n"
              "if not exist \"%KORV_OLD%\" goto start\r\n"
              "set /a n+=1\r\nif %n% geq 30 goto start\r\nping 127.0.0.1 -n 2 > nul\r\n"
              "goto retry\r\n:start\r\nstart \"\" \"%KORV_TARGET%\"\r\n:end\r\n"
              "del \"%~f0\"\r\n");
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
    // Only relative paths pass: a parent step, absolute and drive paths, double quotes, percent
    // signs, newlines and tabs are refused, while a single quote and a backslash folder pass.
    for (const auto& c : cases) EXPECT_EQ(SelfPathAccepted(c.path), c.accepted) << c.path;
    // A single quote inside closes the quoted string, adds an escaped quote and reopens it.
    EXPECT_EQ(ShellQuote("it's"), "'it'\\''s'");
}

}  // namespace
}  // namespace korv::test
