// Platform files on every system: the handle's calls, replacement by verified
// bytes, read-only targets, the folder lock and free space.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/FileHandle.h"
#include "platform/FileSystem.h"
#include "platform/ReplacementFile.h"
#include "platform/SystemError.h"
#include "tests/support/TempDir.h"

namespace korv::test {
namespace {

namespace fs = std::filesystem;

// Turns a folder-relative UTF-8 name into a platform path through PathFromUtf8, so non-ASCII names
// reach the file calls unchanged.
fs::path In(const TempDir& dir, std::string_view rel) {
    return PathFromUtf8(dir.Join(rel));
}

// Clears the write bit for owner, group and others and leaves the read and execute bits as they
// were.
void MakeReadOnly(const fs::path& path) {
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

TEST(PathTextTest, Utf8SurvivesTheRoundTripThroughAPath) {
    // Names in several scripts, plus one with a space. Each must come back byte for byte, both as
    // a whole and as its last component.
    for (const std::string text : {"plain.txt", "Ünïcødé/файл.dat", "日本/語.pak", "a b/c"}) {
        EXPECT_EQ(PathToUtf8(PathFromUtf8(text)), text);
        // The expected last component starts after the final '/'. For "plain.txt", rfind gives
        // npos, and npos + 1 wraps to 0, so the whole name is expected.
        EXPECT_EQ(PathToUtf8(PathFromUtf8(text).filename()), text.substr(text.rfind('/') + 1));
    }
}

TEST(FileHandleTest, WritesReadsTruncatesAndSeeks) {
    TempDir dir;
    const fs::path path = In(dir, "Ωmega.bin");
    FileHandle out = FileHandle::CreateNew(path);
    ASSERT_TRUE(out) << SystemError::Last().text;
    ASSERT_TRUE(out.WriteAll("0123456789", 10));
    // Taking back the end of what was written, as a false cut in a download does.
    ASSERT_TRUE(out.Truncate(4));
    // The seek puts the position at the new end explicitly, so "xy" lands right after "0123". The
    // size is then 4 kept bytes plus 2 written, which makes 6.
    ASSERT_TRUE(out.Seek(4));
    ASSERT_TRUE(out.WriteAll("xy", 2));
    FileStatus status;
    ASSERT_TRUE(out.Status(status));
    EXPECT_EQ(status.kind, FileStatus::Kind::Regular);
    EXPECT_EQ(status.size, 6u);
    EXPECT_TRUE(out.Sync());
    EXPECT_TRUE(out.Close());
    // After Close the handle tests false, so a later Close on it has nothing to close.
    EXPECT_FALSE(out);

    FileHandle in = FileHandle::OpenRead(path);
    ASSERT_TRUE(in);
    EXPECT_TRUE(in.IsRegular());
    char buffer[16] = {};
    EXPECT_EQ(in.Read(buffer, sizeof buffer), 6);
    EXPECT_EQ(std::string(buffer, 6), "0123xy");
    // The end of the file reads as 0, which keeps it apart from a failed read.
    EXPECT_EQ(in.Read(buffer, sizeof buffer), 0) << "the end reads as 0";
}

TEST(FileHandleTest, FailuresLeaveTheSystemsError) {
    TempDir dir;
    dir.WriteFile("taken", "old");
    // The last error is cleared first, so a nonzero code afterwards can only come from the call
    // under test.
    SetLastSystemError(0);
    EXPECT_FALSE(FileHandle::CreateNew(In(dir, "taken"))) << "a new file never takes a name";
    EXPECT_NE(SystemError::Last().code, 0);
    EXPECT_EQ(dir.ReadFile("taken"), "old");

    SetLastSystemError(0);
    EXPECT_FALSE(FileHandle::OpenRead(In(dir, "missing")));
    EXPECT_NE(SystemError::Last().code, 0);

    FileHandle none;
    SetLastSystemError(0);
    // A default-constructed handle holds nothing, and closing it fails and sets the system error.
    EXPECT_FALSE(none.Close()) << "closing nothing is not a success";
    EXPECT_NE(SystemError::Last().code, 0);
}

TEST(FileStatusTest, KindsOfWhatIsAtAPath) {
    TempDir dir;
    dir.WriteFile("sub/file", "12345");
    FileStatus status;
    ASSERT_TRUE(StatusOf(In(dir, "sub/file"), status, false));
    EXPECT_EQ(status.kind, FileStatus::Kind::Regular);
    EXPECT_EQ(status.size, 5u);
    ASSERT_TRUE(StatusOf(In(dir, "sub"), status, true));
    EXPECT_EQ(status.kind, FileStatus::Kind::Folder);
    // A missing path returns false but still fills in kind as Missing, so a caller can tell
    // absence from other failures.
    EXPECT_FALSE(StatusOf(In(dir, "gone"), status, true));
    EXPECT_EQ(status.kind, FileStatus::Kind::Missing);
    EXPECT_TRUE(FileExists(In(dir, "sub/file")));
    // FileExists is false for a folder; DirectoryExists is the check for folders.
    EXPECT_FALSE(FileExists(In(dir, "sub")));
    EXPECT_TRUE(DirectoryExists(In(dir, "sub")));
}

TEST(ReplacementFileTest, OnlyCommittedBytesReachTheTarget) {
    TempDir dir;
    dir.WriteFile("game.pak", "old");
    const std::string target = dir.Join("game.pak");
    {
        ReplacementFile file;
        // Open prepares a partial file beside the target, the target's name plus kPartialSuffix.
        // Writes go there, and the target keeps its bytes until Commit.
        ASSERT_TRUE(file.Open(target));
        ASSERT_TRUE(file.File().WriteAll("half", 4));
        EXPECT_EQ(dir.ReadFile("game.pak"), "old") << "written beside, not through";
        // Discard drops the partial file and leaves the target as it was, as the two checks after
        // this scope show.
        file.Discard();
    }
    EXPECT_EQ(dir.ReadFile("game.pak"), "old");
    EXPECT_FALSE(dir.Exists(std::string("game.pak") + kPartialSuffix));

    ReplacementFile file;
    ASSERT_TRUE(file.Open(target));
    ASSERT_TRUE(file.File().WriteAll("new bytes", 9));
    // Commit puts the written bytes in place of the target, and the partial name is gone
    // afterwards.
    ASSERT_TRUE(file.Commit()) << SystemError::Last().text;
    EXPECT_EQ(dir.ReadFile("game.pak"), "new bytes");
    EXPECT_FALSE(dir.Exists(std::string("game.pak") + kPartialSuffix));
    // Once committed, the object holds no partial file, so a second Commit fails.
    EXPECT_FALSE(file.Commit()) << "a second commit has nothing to put in place";
}

// A read-only target (a file the user protected, or one a tool unpacked so)
// is replaced like any other, and deleted like any other.
TEST(MoveOverTest, AReadOnlyTargetIsReplacedAndRemoved) {
    TempDir dir;
    dir.WriteFile("locked.dat", "old");
    dir.WriteFile("new.dat", "new");
    MakeReadOnly(In(dir, "locked.dat"));
    // MoveOver replaces the target even with every write bit cleared, and the source name no
    // longer exists afterwards.
    ASSERT_TRUE(MoveOver(In(dir, "new.dat"), In(dir, "locked.dat"))) << SystemError::Last().text;
    EXPECT_EQ(dir.ReadFile("locked.dat"), "new");
    EXPECT_FALSE(dir.Exists("new.dat"));

    MakeReadOnly(In(dir, "locked.dat"));
    // RemoveFile also deletes a read-only file.
    EXPECT_TRUE(RemoveFile(In(dir, "locked.dat"))) << SystemError::Last().text;
    EXPECT_FALSE(dir.Exists("locked.dat"));
}

TEST(MoveOverTest, AMissingSourceFailsAndKeepsTheTarget) {
    TempDir dir;
    dir.WriteFile("target", "kept");
    SetLastSystemError(0);
    // A missing source fails with a system error and never touches the target.
    EXPECT_FALSE(MoveOver(In(dir, "absent"), In(dir, "target")));
    EXPECT_NE(SystemError::Last().code, 0);
    EXPECT_EQ(dir.ReadFile("target"), "kept");
}

TEST(FolderLockTest, OneHolderAtATime) {
    TempDir dir;
    dir.WriteFile("client/a", "a");
    const fs::path folder = In(dir, "client");
    {
        const FolderLock held = LockFolder(folder);
        ASSERT_TRUE(held) << SystemError::Last().text;
        // The holder's own lock is held, not busy; Busy is true only when someone else holds the
        // folder.
        EXPECT_FALSE(held.Busy());
        const FolderLock second = LockFolder(folder);
        EXPECT_FALSE(second);
        // The second attempt neither holds the lock nor fails outright: Busy marks another holder.
        EXPECT_TRUE(second.Busy()) << "another holder, not a failure";
        // The same folder by another spelling is the same lock.
        EXPECT_TRUE(LockFolder(In(dir, "client/")).Busy());
        EXPECT_TRUE(LockFolder(In(dir, "client/../client")).Busy());
        // An empty relative name is the temporary folder itself, a different folder from client,
        // so its lock is free.
        EXPECT_TRUE(LockFolder(In(dir, "")));  // another folder is free
    }
    // The held lock was released when its scope ended, so the folder can be locked again.
    FolderLock again = LockFolder(folder);
    EXPECT_TRUE(again) << "the lock outlived its holder";
    FolderLock moved = std::move(again);
    EXPECT_TRUE(moved);
    // Moving a lock carries the hold to the new object, so the folder stays busy.
    EXPECT_TRUE(LockFolder(folder).Busy()) << "a moved lock is still held";
    // Assigning an empty lock releases the hold, so the next LockFolder succeeds.
    moved = FolderLock();
    EXPECT_TRUE(LockFolder(folder));

    // A folder that does not exist gives a lock that is neither held nor busy, which is a plain
    // failure.
    const FolderLock missing = LockFolder(In(dir, "nowhere"));
    EXPECT_FALSE(missing);
    EXPECT_FALSE(missing.Busy());
}

TEST(FreeSpaceTest, AFolderHasSomeAndNothingHasNone) {
    TempDir dir;
    EXPECT_GT(FreeSpace(dir.Path()), 0);
    // -1 signals that the free space could not be read, here because the folder does not exist.
    EXPECT_EQ(FreeSpace(dir.Join("no/such/folder")), -1);
}

TEST(FolderTest, MadeWithParentsAndRemovedWhenEmpty) {
    TempDir dir;
    // ForceDirectories creates every missing parent and accepts a trailing slash. Calling it on a
    // folder that already exists succeeds.
    EXPECT_TRUE(ForceDirectories(In(dir, "a/b/c/")));
    EXPECT_TRUE(DirectoryExists(In(dir, "a/b/c")));
    EXPECT_TRUE(ForceDirectories(In(dir, "a/b")));  // already there
    dir.WriteFile("a/b/c/file", "x");
    // RemoveEmptyDir refuses a folder that still holds a file.
    EXPECT_FALSE(RemoveEmptyDir(In(dir, "a/b/c")));
    EXPECT_TRUE(RemoveFile(In(dir, "a/b/c/file")));
    EXPECT_TRUE(RemoveEmptyDir(In(dir, "a/b/c")));
    EXPECT_FALSE(DirectoryExists(In(dir, "a/b/c")));
    int error = 0;
    dir.WriteFile("plain", "x");
    // A regular file in the middle of the path makes creation fail, and the optional out-parameter
    // receives the error code.
    EXPECT_FALSE(ForceDirectories(In(dir, "plain/sub"), &error));
    EXPECT_NE(error, 0);
}

}  // namespace
}  // namespace korv::test
