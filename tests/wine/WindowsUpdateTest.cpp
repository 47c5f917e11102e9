// The Windows build's packsmith.exe under Wine, against the same local servers
// as the Linux tests: a whole update through the operator's nginx site with
// download.php in php-fpm, and trees published on one system and taken by the
// other, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "tests/support/FolderSnapshot.h"
#include "tests/support/NginxServer.h"
#include "tests/support/PhpFpmServer.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WindowsPrograms.h"

namespace korv::test {
namespace {

// Pseudo-random bytes: they do not compress, so the file stays over 10 MiB as a
// stream and travels in a request of its own.
std::string Noise(size_t n) {
    std::string bytes(n, '\0');
    uint64_t x = 88172645463325252ull;
    for (size_t i = 0; i < n; i += 8) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        std::memcpy(&bytes[i], &x, std::min<size_t>(8, n - i));
    }
    return bytes;
}

// A client folder as a player's game has it: names with spaces and letters
// beyond ASCII, an empty file, a file large enough for its own request.
void WriteSource(const TempDir& source) {
    source.WriteFile("readme.txt", "Welcome to Korvessa\n");
    source.WriteFile("game.exe", "MZ game");
    source.WriteFile("data/ui/main menu.pak", std::string(300000, 'm'));
    source.WriteFile("data/\xc3\xa9t\xc3\xa9.dat", "summer");
    source.WriteFile("Spiele \xc3\xbc/Karte 1.map", "map");
    source.WriteFile("data/empty.dat", "");
    source.WriteFile("packs/world.pak", Noise(11 * 1024 * 1024 + 100));
    source.WriteFile("settings.ini", "volume=5\n");
}

ProcessResult PublishOnWindows(const TempDir& source, const std::string& serverDir) {
    return RunUnderWine("packsmith.exe",
                        {"publish", WindowsPath(source.Path()), WindowsPath(serverDir), "--once",
                         "settings.ini", "--timestamp", "5A1B2C3D"});
}

ProcessResult PublishOnLinux(const TempDir& source, const std::string& serverDir) {
    return RunProcess({KORV_PACKSMITH, "publish", source.Path(), serverDir, "--once",
                       "settings.ini", "--timestamp", "5A1B2C3D"});
}

ProcessResult UpdateOnWindows(const std::string& server, const TempDir& client,
                              std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"update", "--server", server, "--dir",
                                     WindowsPath(client.Path())};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunUnderWine("packsmith.exe", std::move(args));
}

ProcessResult UpdateOnLinux(const std::string& server, const TempDir& client) {
    return RunProcess({KORV_PACKSMITH, "update", "--server", server, "--dir", client.Path()});
}

// The client folder holds the source's files, byte for byte, and data.dat.
void ExpectSameAsSource(const TempDir& client, const TempDir& source) {
    Snapshot got = FilesOf(TakeSnapshot(client.Path()));
    ASSERT_TRUE(got.contains("data.dat"));
    EXPECT_EQ(got.at("data.dat").bytes, std::string("\x3D\x2C\x1B\x5A\0\0\0\0", 8));
    got.erase("data.dat");
    EXPECT_TRUE(got == FilesOf(TakeSnapshot(source.Path())));
}

TEST(WindowsUpdate, FillsAnEmptyFolderThenFindsItUpToDateThenRepairsIt) {
    TempDir source, server, client;
    WriteSource(source);
    ASSERT_EQ(PublishOnLinux(source, server.Path()).exitCode, 0);
    PhpFpmServer fpm(server.Path());
    NginxServer nginx({server.Path(), std::nullopt, false, fpm.Socket()});

    auto r = UpdateOnWindows(nginx.BaseUrl(), client);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err << nginx.Log();
    EXPECT_NE(r.out.find("You may start the game"), std::string::npos) << r.out;
    ExpectSameAsSource(client, source);
    const std::string log = nginx.AccessLog();
    EXPECT_NE(log.find("/packs/world.pak.bz2"), std::string::npos) << log;
    EXPECT_NE(log.find("/download.php"), std::string::npos) << log;

    r = UpdateOnWindows(nginx.BaseUrl(), client);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("All files are up to date"), std::string::npos) << r.out;

    client.WriteFile("Spiele \xc3\xbc/Karte 1.map", "damaged");
    client.WriteFile("settings.ini", "volume=11\n");
    r = UpdateOnWindows(nginx.BaseUrl(), client, {"--full"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(client.ReadFile("Spiele \xc3\xbc/Karte 1.map"), "map");
    // The player's own settings are kept: the file is "once".
    EXPECT_EQ(client.ReadFile("settings.ini"), "volume=11\n");
}

// A tree published on either system is the same tree: the other system's
// update takes it and fills a folder equal to the source.
TEST(WindowsPublish, EitherSystemsTreeUpdatesTheOthersFolderByteForByte) {
    TempDir source, onWindows, onLinux;
    WriteSource(source);
    auto r = PublishOnWindows(source, onWindows.Path());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    r = PublishOnLinux(source, onLinux.Path());
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    Snapshot windowsTree = FilesOf(TakeSnapshot(onWindows.Path()));
    Snapshot linuxTree = FilesOf(TakeSnapshot(onLinux.Path()));
    // What publish keeps for its own next run (sizes and times) is not the tree.
    windowsTree.erase(".packsmith-cache");
    linuxTree.erase(".packsmith-cache");
    EXPECT_EQ(windowsTree.size(), linuxTree.size());
    for (const auto& [rel, node] : linuxTree) {
        ASSERT_TRUE(windowsTree.contains(rel)) << rel << " is missing from the Windows tree";
        EXPECT_TRUE(windowsTree.at(rel) == node) << rel << " differs";
    }

    PhpFpmServer windowsFpm(onWindows.Path());
    NginxServer windowsSite({onWindows.Path(), std::nullopt, false, windowsFpm.Socket()});
    TempDir linuxClient;
    r = UpdateOnLinux(windowsSite.BaseUrl(), linuxClient);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ExpectSameAsSource(linuxClient, source);

    PhpFpmServer linuxFpm(onLinux.Path());
    NginxServer linuxSite({onLinux.Path(), std::nullopt, false, linuxFpm.Socket()});
    TempDir windowsClient;
    r = UpdateOnWindows(linuxSite.BaseUrl(), windowsClient);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ExpectSameAsSource(windowsClient, source);
}

}  // namespace
}  // namespace korv::test
