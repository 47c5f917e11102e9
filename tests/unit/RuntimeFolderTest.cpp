// The launcher's runtime folders in a client folder: the paths a manifest may
// not name, the entries hashed on every run, and the sweep that leaves only
// what the release lists.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Units/KeptDownloads.h"
#include "Units/RuntimeFolder.h"
#include "tests/support/TempDir.h"

namespace korv::test {
namespace {

namespace fs = std::filesystem;

// RefusedManifestPath returns a reason naming the path when an entry would land on the launcher's
// own files at the client top. These are qt.conf and qt6.conf, anything inside the top-level
// plugin folders, update.sh and the launcher's name, compared without case, with either separator
// and after a leading "./" is removed. The same names one folder down, a file named just
// platforms, and launcher-runtime stay the game's.
TEST(RuntimeFolderTest, PathsTheLauncherKeepsForItself) {
    struct Case {
        const char16_t* path;
        bool refused;
    };
    const Case cases[] = {
        {u"qt.conf", true},
        {u"QT6.CONF", true},
        {u".\\qt.conf", true},
        {u"platforms\\libqxcb.so", true},
        {u"Platforms/libqxcb.so", true},
        {u"imageformats\\x\\libqjpeg.so", true},
        {u"networkinformation\\a", true},
        {u"generic/libqevdev.so", true},
        {u"update.sh", true},
        {u"Launcher", true},
        {u"launcher", true},
        // Elsewhere these names are the game's.
        {u"data\\qt.conf", false},
        {u"data\\platforms\\x.so", false},
        {u"platforms", false},
        {u"bin\\update.sh", false},
        {u"bin\\Launcher", false},
        {u"Launcher.ini", false},
        {u"launcher-runtime\\libQt6Core.so.6", false},
        {u"launcher-runtime\\plugins\\platforms\\libqxcb.so", false},
        {u"lib\\libgame.so", false},
        {u"readme.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.path));
        const std::string why = RefusedManifestPath(c.path, u"Launcher");
        EXPECT_EQ(!why.empty(), c.refused) << why;
        if (c.refused) {
            EXPECT_NE(why.find(Utf16ToUtf8(c.path)), std::string::npos) << why;
        }
    }
    // Without a running launcher (packsmith update) its name is a file like any.
    EXPECT_EQ(RefusedManifestPath(u"Launcher", u""), "");
}

TEST(RuntimeFolderTest, NoEntryMayNameTheKeptDownloadsFolder) {
    struct Case {
        const char16_t* path;
        bool refused;
    };
    const Case cases[] = {
        {u"bin\\partial", true},   {u"bin\\partial\\0123.part", true},
        {u"BIN/Partial/x", true},  {u"./bin//partial", true},
        {u"partial", false},       {u"partial\\x", false},
        {u"bin\\partials", false}, {u"data\\bin\\partial\\x", false},
    };
    // KeptFolderEntry places the kept-downloads folder beside the game executable, giving
    // bin\partial for bin\game.
    const UnicodeString kept = KeptFolderEntry(u"bin\\game");
    ASSERT_EQ(kept, u"bin\\partial");
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.path));
        // The folder itself and everything under it are refused in any case, and after "./" and
        // "//" are collapsed. A longer name such as partials, or the same name deeper down, is not
        // refused.
        const std::string why = RefusedManifestPath(c.path, u"Launcher", kept);
        EXPECT_EQ(!why.empty(), c.refused) << why;
    }
    // A game at the top keeps them at the top.
    EXPECT_NE(RefusedManifestPath(u"partial\\x", u"", KeptFolderEntry(u"game")), "");
}

// MarkRuntimeEntries sets critical and clears once for entries under launcher-runtime, in any case
// and with either separator. Other entries, the bare folder name and the end marker keep their
// flags, so data\once.txt stays once and not critical.
TEST(RuntimeFolderTest, RuntimeEntriesAreHashedOnEveryRun) {
    const std::string hash(32, '0');
    std::vector<File> entries = {
        File(false, true, u"launcher-runtime\\libQt6Core.so.6", hash, 1),
        File(false, false, u"Launcher-Runtime/plugins/platforms/libqxcb.so", hash, 1),
        File(false, true, u"data\\once.txt", hash, 1),
        File(false, false, u"lib\\libgame.so", hash, 1),
        File(false, false, u"launcher-runtime", hash, 1),
        File::EndMarker(),
    };
    MarkRuntimeEntries(entries);
    const std::pair<bool, bool> expected[] = {{true, false},  {true, false},  {false, true},
                                              {false, false}, {false, false}, {false, false}};
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(Utf16ToUtf8(entries[i].path));
        EXPECT_EQ(entries[i].critical, expected[i].first);
        EXPECT_EQ(entries[i].once, expected[i].second);
    }
}

class RuntimeSweepTest : public ::testing::Test {
  protected:
    // Writes each path under the client folder with the path itself as its content.
    void Plant(std::initializer_list<const char*> paths) {
        for (const char* p : paths) client_.WriteFile(p, p);
    }
    // symlink_status makes a link count as present by itself, even when dangling, and is never
    // followed.
    bool There(const std::string& rel) const {
        return fs::exists(fs::symlink_status(client_.Join(rel)));
    }
    // Runs the sweep on the client folder, given with a trailing slash, and returns the failure's
    // cause, or an empty string on success.
    std::string Sweep(std::initializer_list<const char16_t*> listed) {
        RuntimeListing listing;
        for (const char16_t* p : listed) listing.Add(p);
        const StageResult failed = RemoveUnlistedRuntimeFiles(client_.Path() + "/", listing);
        return failed ? failed->Cause() : "";
    }

    TempDir client_;
    TempDir outside_;
};

TEST_F(RuntimeSweepTest, OnlyListedFilesStayInTheRuntimeAndPluginFolders) {
    Plant({"launcher-runtime/libQt6Core.so.6", "launcher-runtime/libevil.so",
           "launcher-runtime/plugins/platforms/libqxcb.so",
           "launcher-runtime/plugins/platforms/libqevil.so", "launcher-runtime/new/deep/x.so",
           "platforms/libqxcb.so", "imageformats/libqgif.so", "tls/sub/libq.so", "readme.txt",
           "data/platforms/x.so", "styles.txt"});
    outside_.WriteFile("victim.so", "keep");
    // One link inside the runtime folder points at a whole outside folder, and another at the top
    // takes a plugin folder's name. The sweep must never delete through either.
    fs::create_symlink(outside_.Path(), client_.Join("launcher-runtime/linked"));
    fs::create_symlink(outside_.Join("victim.so"), client_.Join("generic"));
    ::mkfifo(client_.Join("launcher-runtime/fifo").c_str(), 0600);

    // Listed paths are normalised before matching, so the mixed separators and "./" still keep
    // libqxcb.so.
    EXPECT_EQ(Sweep({u"launcher-runtime\\libQt6Core.so.6",
                     u"launcher-runtime/./plugins//platforms\\libqxcb.so", u"readme.txt"}),
              "");
    for (const char* kept :
         {"launcher-runtime/libQt6Core.so.6", "launcher-runtime/plugins/platforms/libqxcb.so",
          "readme.txt", "data/platforms/x.so", "styles.txt"}) {
        EXPECT_TRUE(There(kept)) << kept;
    }
    // Unlisted files, links and a fifo under launcher-runtime and the top-level plugin folders go,
    // and folders left empty go with them. Unlisted files elsewhere, such as styles.txt, stay.
    for (const char* gone :
         {"launcher-runtime/libevil.so", "launcher-runtime/plugins/platforms/libqevil.so",
          "launcher-runtime/new", "launcher-runtime/linked", "launcher-runtime/fifo", "platforms",
          "imageformats", "tls"}) {
        EXPECT_FALSE(There(gone)) << gone;
    }
    // A top-level link is not walked into; links below are removed, not followed.
    EXPECT_TRUE(There("generic"));
    EXPECT_EQ(outside_.ReadFile("victim.so"), "keep");
}

// While no listed path lies under launcher-runtime, lib/ and the qt conf files are left alone.
// Once one does, the old Qt files, plugins, licenses and conf files go but a listed lib/ file
// stays. When nothing in lib/ is listed, the folder disappears entirely.
TEST_F(RuntimeSweepTest, TheEarlierLayoutGoesOnceTheRuntimeFolderIsListed) {
    const auto plantOld = [&] {
        Plant({"lib/libQt6Core.so.6", "lib/plugins/platforms/libqxcb.so",
               "lib/licenses/korvessa-launcher", "lib/libgame.so", "qt.conf", "qt6.conf"});
    };
    plantOld();
    // A release without the runtime folder: lib/ may be the game's own.
    EXPECT_EQ(Sweep({u"bin\\game"}), "");
    for (const char* kept : {"lib/libQt6Core.so.6", "lib/plugins/platforms/libqxcb.so",
                             "lib/libgame.so", "qt.conf", "qt6.conf"}) {
        EXPECT_TRUE(There(kept)) << kept;
    }

    Plant({"launcher-runtime/libQt6Core.so.6"});
    EXPECT_EQ(Sweep({u"launcher-runtime\\libQt6Core.so.6", u"lib\\libgame.so"}), "");
    EXPECT_TRUE(There("lib/libgame.so"));
    EXPECT_TRUE(There("launcher-runtime/libQt6Core.so.6"));
    for (const char* gone :
         {"lib/libQt6Core.so.6", "lib/plugins", "lib/licenses", "qt.conf", "qt6.conf"}) {
        EXPECT_FALSE(There(gone)) << gone;
    }
    EXPECT_EQ(Sweep({u"launcher-runtime\\libQt6Core.so.6"}), "");
    EXPECT_FALSE(There("lib"));
}

// Holds a file in place for the guard's life, even against root, with the
// immutable flag (not every file system offers it); cleared whatever happens,
// or the temporary folder could not be removed.
class ImmutableFile {
  public:
    explicit ImmutableFile(std::string path) : path_(std::move(path)) { held_ = Set(true); }
    ~ImmutableFile() {
        if (held_) Set(false);
    }
    bool Held() const { return held_; }

  private:
    bool Set(bool on) const {
        // Opens read-only only to reach the inode flags. A failure to open, read or write the
        // flags returns false, which leaves the guard inactive.
        const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            // Changes only the immutable bit and keeps any other flags the file already had.
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return ok;
    }

    std::string path_;
    bool held_ = false;
};

TEST_F(RuntimeSweepTest, AFileThatCannotGoIsTheCause) {
    Plant({"platforms/libqevil.so"});
    // A read-only folder stops everyone but root.
    std::string cause;
    // Root ignores folder permissions, so the immutable flag is the only way here to make the
    // removal fail. Without it the test cannot run.
    if (::geteuid() == 0) {
        const ImmutableFile held(client_.Join("platforms/libqevil.so"));
        if (!held.Held()) {
            GTEST_SKIP() << "root removes files from read-only folders, and this file system "
                            "refuses the immutable flag";
        }
        cause = Sweep({});
    } else {
        // Dropping write permission on the folder makes removing its file fail. Full rights are
        // restored before the checks so the folder can be cleaned up.
        fs::permissions(client_.Join("platforms"), fs::perms::owner_read | fs::perms::owner_exec);
        cause = Sweep({});
        fs::permissions(client_.Join("platforms"), fs::perms::owner_all);
    }
    // The returned cause names the file that stayed.
    EXPECT_NE(cause.find("platforms/libqevil.so"), std::string::npos) << cause;
    EXPECT_TRUE(There("platforms/libqevil.so"));
}

}  // namespace
}  // namespace korv::test
