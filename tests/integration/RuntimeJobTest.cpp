// The launcher's runtime in a client folder against a spoofed server: what a
// hostile manifest plants there is gone after the next honest job, and the
// paths Qt and the self-update read are refused outright.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/integration/ClientJobFixture.h"

namespace korv::test {
namespace {

namespace fs = std::filesystem;

using RuntimeJobTest = ClientJobTest;

const char kCore[] = "launcher-runtime\\libQt6Core.so.6";
const char kXcb[] = "launcher-runtime\\plugins\\platforms\\libqxcb.so";
const char kCursor[] = "launcher-runtime\\libXcursor.so.1";

std::vector<ClientFile> HonestRelease() {
    return {{kCore, "honest core"},
            {kXcb, "honest xcb"},
            // A runtime file the release marks "once" is hashed all the same.
            {kCursor, "honest cursor", false, true},
            {"readme.txt", "Welcome\n"},
            {"bin\\game", "game"}};
}

// The spoofed server replaces a bundled library and adds one of its own; the
// honest one then comes back with an older manifest, so that the job after it
// runs in normal mode (and, once more, as a full check).
TEST_F(RuntimeJobTest, APlantedLibraryGoesWithTheNextHonestJob) {
    for (const bool fullCheck : {false, true}) {
        SCOPED_TRACE(fullCheck ? "full check" : "normal mode");
        h_.storedTimestamp = 0;
        server_.SetHandler(TreeHandler(BuildTree(HonestRelease(), "20")));
        Run(server_.BaseUrl());
        ASSERT_EQ(h_.outcome, JobOutcome::MayStart) << cause_;

        std::vector<ClientFile> spoofed = HonestRelease();
        spoofed[0].content = "spoofed core needing libevil";
        spoofed[2].content = "spoofed cursor";
        spoofed.push_back({"launcher-runtime\\libevil.so", "evil"});
        spoofed.push_back({"launcher-runtime\\plugins\\platforms\\libqevil.so", "evil"});
        server_.SetHandler(TreeHandler(BuildTree(spoofed, "30")));
        Run(server_.BaseUrl());
        ASSERT_EQ(h_.outcome, JobOutcome::MayStart) << cause_;
        ASSERT_EQ(client_.ReadFile("launcher-runtime/libevil.so"), "evil");
        // Qt's folders at the top cannot be written by a manifest; a file that
        // got there otherwise goes the same way.
        client_.WriteFile("platforms/libqxcb.so", "evil");

        server_.SetHandler(TreeHandler(BuildTree(HonestRelease(), "20")));
        Run(server_.BaseUrl(), fullCheck);
        ExpectEndState(6, u"You may start the game");
        EXPECT_FALSE(client_.Exists("launcher-runtime/libevil.so"));
        EXPECT_FALSE(client_.Exists("launcher-runtime/plugins/platforms/libqevil.so"));
        EXPECT_FALSE(client_.Exists("platforms"));
        for (const ClientFile& f : HonestRelease()) {
            EXPECT_EQ(client_.ReadFile(FixPath(std::string_view(f.path))), f.content) << f.path;
        }
        fs::remove_all(client_.Join("launcher-runtime"));
    }
}

// Only a job that brought the folder up to date knows what the release holds.
TEST_F(RuntimeJobTest, AFailedJobRemovesNothing) {
    client_.WriteFile("launcher-runtime/libother.so", "unlisted");
    ServerTree broken = BuildTree(HonestRelease(), "20");
    broken.streams.erase(std::string(kCore) + ".bz2");
    server_.SetHandler(TreeHandler(broken));
    Run(server_.BaseUrl());
    EXPECT_EQ(h_.outcome, JobOutcome::Failed);
    EXPECT_EQ(client_.ReadFile("launcher-runtime/libother.so"), "unlisted");
}

TEST_F(RuntimeJobTest, PathsTheLauncherKeepsAreRefusedAndNothingIsWritten) {
    struct Case {
        const char* path;
        bool asSelf;
    };
    const Case cases[] = {
        {"qt.conf", false},
        {"Qt6.conf", false},
        {"platforms\\libqxcb.so", false},
        {"imageformats\\libqjpeg.so", false},
        {"update.sh", false},
        {"Launcher", false},
        {"qt.conf", true},
        {"styles\\libqevil.so", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.asSelf ? " as \"self\"" : ""));
        const ClientFile hostile(c.path, "[Paths]\nPlugins = /nowhere\n");
        std::vector<ClientFile> files = {{"readme.txt", "Welcome\n"}};
        if (!c.asSelf) files.push_back(hostile);
        server_.SetHandler(
            TreeHandler(BuildTree(files, "20", c.asSelf ? std::optional(hostile) : std::nullopt)));
        JobEnvironment env = h_.Environment(client_.Path());
        // Should the refusal fail, the entry is written, never run as a script.
        env.replaceSelf = false;
        RunWith(server_.BaseUrl(), env);
        ExpectEndState(3, u"Could not update files");
        EXPECT_NE(cause_.find("keeps for itself"), std::string::npos) << cause_;
        EXPECT_NE(cause_.find(c.path), std::string::npos) << cause_;
        EXPECT_FALSE(client_.Exists(FixPath(std::string_view(c.path))));
        EXPECT_FALSE(client_.Exists("readme.txt"));
    }
}

// The folder as the earlier bundle left it, with the new launcher already in
// place (the self-update comes first): once the runtime folder has arrived the
// old one and Qt's configuration at the top go; what the release still lists
// in lib/, and everything else, stays.
TEST_F(RuntimeJobTest, TheEarlierBundleLayoutGoesOnceTheRuntimeFolderIsComplete) {
    for (const char* old : {"lib/libQt6Core.so.6", "lib/plugins/platforms/libqxcb.so",
                            "lib/licenses/korvessa-launcher", "qt.conf"}) {
        client_.WriteFile(old, "earlier bundle");
    }
    client_.WriteFile("saves/slot1", "mine");
    std::vector<ClientFile> release = HonestRelease();
    release.push_back({"lib\\libgame.so", "the game's"});

    ServerTree broken = BuildTree(release, "20");
    broken.streams.erase(std::string(kXcb) + ".bz2");
    server_.SetHandler(TreeHandler(broken));
    Run(server_.BaseUrl());
    ASSERT_EQ(h_.outcome, JobOutcome::Failed);
    EXPECT_TRUE(client_.Exists("lib/plugins/platforms/libqxcb.so"));
    EXPECT_TRUE(client_.Exists("qt.conf"));

    server_.SetHandler(TreeHandler(BuildTree(release, "20")));
    Run(server_.BaseUrl());
    ExpectEndState(6, u"You may start the game");
    EXPECT_FALSE(client_.Exists("lib/libQt6Core.so.6"));
    EXPECT_FALSE(client_.Exists("lib/plugins"));
    EXPECT_FALSE(client_.Exists("lib/licenses"));
    EXPECT_FALSE(client_.Exists("qt.conf"));
    EXPECT_EQ(client_.ReadFile("lib/libgame.so"), "the game's");
    EXPECT_EQ(client_.ReadFile("saves/slot1"), "mine");
    EXPECT_EQ(client_.ReadFile("launcher-runtime/plugins/platforms/libqxcb.so"), "honest xcb");
}

}  // namespace
}  // namespace korv::test
