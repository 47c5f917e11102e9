// A client folder whose own name holds "\" or bytes that are not UTF-8: the
// launcher (the self-update probe runs its job from its own folder) and
// packsmith update --dir write into that very folder and nowhere beside it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "tests/support/ServerTree.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace korv::test {
namespace {

namespace fs = std::filesystem;

const struct {
    const char* label;
    std::string name;
} kFolders[] = {{"Backslash", "a\\b"}, {"NotUtf8", "x\xC4y"}};

// What the parent folder holds: the client folder's name, byte for byte, and
// nothing else the run made.
std::set<std::string> Entries(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().native());
    return names;
}

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Up to a minute: the update script runs on its own after the launcher ended.
bool WaitUntil(const std::string& path, bool present) {
    for (int i = 0; i < 1200; ++i) {
        if (fs::exists(path) == present) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

class ClientFolderName : public ::testing::Test {
  protected:
    // parent/name/, made with only the launcher in it (when asked).
    std::string MakeClient(const std::string& name, bool withLauncher) {
        const std::string client = parent_.Join(name);
        fs::create_directory(client);
        if (withLauncher) fs::copy_file(KORV_SELFUPDATE_PROBE, client + "/Launcher");
        return client;
    }

    void ExpectUpdated(const std::string& client) {
        EXPECT_EQ(Read(client + "/data/a.txt"), "a");
        EXPECT_EQ(Read(client + "/data.dat"), std::string("\x10\0\0\0\0\0\0\0", 8));
    }

    TempDir parent_{"korv-names-"};
    FaultServer server_;
};

TEST_F(ClientFolderName, TheLauncherUpdatesItsOwnFolder) {
    for (const auto& c : kFolders) {
        SCOPED_TRACE(c.label);
        const std::string client = MakeClient(c.name, true);
        const std::string launcher = Read(client + "/Launcher");
        server_.SetHandler(TreeHandler(
            BuildTree({ClientFile("data\\a.txt", "a")}, "10", ClientFile("Launcher", launcher))));
        const ProcessResult r = RunProcess({client + "/Launcher", server_.BaseUrl()});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        ExpectUpdated(client);
        EXPECT_EQ(Entries(parent_.Path()), std::set<std::string>{c.name});
        fs::remove_all(client);
    }
}

// The update script names the folder as the system does: the new copy takes
// the old one's place in it and is started there.
TEST_F(ClientFolderName, TheLauncherReplacesItselfInItsOwnFolder) {
    const std::string kNewLauncher =
        "#!/bin/sh\ncd -- \"${0%/*}\" || exit 1\necho started > started.txt\n";
    for (const auto& c : kFolders) {
        SCOPED_TRACE(c.label);
        const std::string client = MakeClient(c.name, true);
        server_.SetHandler(TreeHandler(BuildTree({}, "10", ClientFile("Launcher", kNewLauncher))));
        const ProcessResult r = RunProcess({client + "/Launcher", server_.BaseUrl()});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        ASSERT_TRUE(WaitUntil(client + "/started.txt", true)) << r.out << r.err;
        EXPECT_EQ(Read(client + "/Launcher"), kNewLauncher);
        EXPECT_TRUE(WaitUntil(client + "/update.sh", false));
        EXPECT_FALSE(fs::exists(client + "/Launcher.new"));
        EXPECT_EQ(Entries(parent_.Path()), std::set<std::string>{c.name});
        fs::remove_all(client);
    }
}

TEST_F(ClientFolderName, PacksmithUpdatesTheFolderItIsGiven) {
    for (const auto& c : kFolders) {
        SCOPED_TRACE(c.label);
        const std::string client = MakeClient(c.name, false);
        server_.SetHandler(TreeHandler(BuildTree({ClientFile("data\\a.txt", "a")}, "10")));
        const ProcessResult r =
            RunProcess({KORV_PACKSMITH, "update", "--server", server_.BaseUrl(), "--dir", client});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        ExpectUpdated(client);
        EXPECT_EQ(Entries(parent_.Path()), std::set<std::string>{c.name});
        fs::remove_all(client);
    }
}

}  // namespace
}  // namespace korv::test
