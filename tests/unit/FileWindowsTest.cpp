// Windows' own side of the platform files: a target another program holds,
// the job lock's name and paths past MAX_PATH.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/FileHandle.h"
#include "platform/FileSystem.h"
#include "platform/SystemError.h"
#include "platform/WindowsPath.h"
#include "tests/support/TempDir.h"

namespace korv::test {
namespace {

namespace fs = std::filesystem;

// Turns a folder-relative UTF-8 name into a platform path through PathFromUtf8.
fs::path In(const TempDir& dir, std::string_view rel) {
    return PathFromUtf8(dir.Join(rel));
}

// As a running game or a virus scanner holds its file: no sharing at all.
class HeldOpen {
  public:
    // A share mode of 0 denies every other open for reading, writing or deleting for as long as
    // the handle lives.
    explicit HeldOpen(const fs::path& path)
        : handle_(::CreateFileW(WidePath(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~HeldOpen() {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    }
    // False when CreateFileW failed, for example when the path does not exist.
    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE handle_;
};

TEST(MoveOverWindowsTest, ATargetHeldByAnotherProgramFailsWithItsCause) {
    TempDir dir;
    dir.WriteFile("game.exe", "old");
    dir.WriteFile("game.exe.new", "new");
    {
        const HeldOpen held(In(dir, "game.exe"));
        ASSERT_TRUE(held);
        EXPECT_FALSE(MoveOver(In(dir, "game.exe.new"), In(dir, "game.exe")));
        const SystemError error = SystemError::Last();
        // Windows reports a file held like this with either code, so both are accepted. What
        // matters is that the cause comes with readable text.
        EXPECT_TRUE(error.code == ERROR_SHARING_VIOLATION || error.code == ERROR_ACCESS_DENIED)
            << error.code << " " << error.text;
        EXPECT_FALSE(error.text.empty());
    }
    EXPECT_EQ(dir.ReadFile("game.exe"), "old") << "nothing is lost";
    // A refused move keeps both files whole, and once the handle is closed the same call succeeds.
    EXPECT_EQ(dir.ReadFile("game.exe.new"), "new");
    // Free again: the same call goes through.
    EXPECT_TRUE(MoveOver(In(dir, "game.exe.new"), In(dir, "game.exe")))
        << SystemError::Last().text;
    EXPECT_EQ(dir.ReadFile("game.exe"), "new");
}

TEST(MoveOverWindowsTest, AReadOnlyTargetThatCannotBeReplacedStaysReadOnly) {
    TempDir dir;
    dir.WriteFile("kept.dat", "old");
    dir.WriteFile("new.dat", "new");
    const std::wstring target = WidePath(In(dir, "kept.dat"));
    ASSERT_TRUE(::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
    {
        const HeldOpen held(In(dir, "kept.dat"));
        ASSERT_TRUE(held);
        EXPECT_FALSE(MoveOver(In(dir, "new.dat"), In(dir, "kept.dat")));
    }
    // After the failed move the read-only attribute is still set, whatever MoveOver did to the
    // target along the way.
    EXPECT_TRUE(::GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(dir.ReadFile("kept.dat"), "old");
}

TEST(FolderLockWindowsTest, TheMutexIsNamedByTheFoldersFinalPath) {
    TempDir dir;
    dir.WriteFile("Client/a", "a");
    dir.WriteFile("other/a", "a");
    const std::wstring name = JobMutexName(In(dir, "Client"));
    // The name is the 19-character prefix followed by exactly 40 lowercase hex digits, which the
    // next two checks confirm.
    ASSERT_EQ(name.size(), std::wstring(L"Local\\korvessa-job-").size() + 40);
    EXPECT_TRUE(name.starts_with(L"Local\\korvessa-job-"));
    EXPECT_EQ(name.find_first_not_of(L"0123456789abcdef", 19), std::wstring::npos);
    // Every spelling of one folder gives one name; another folder its own.
    EXPECT_EQ(JobMutexName(In(dir, "CLIENT")), name);
    EXPECT_EQ(JobMutexName(In(dir, "client/")), name);
    EXPECT_EQ(JobMutexName(In(dir, "other/../Client")), name);
    EXPECT_NE(JobMutexName(In(dir, "other")), name);
    // A folder that does not exist has no final path, so it gets an empty name.
    EXPECT_TRUE(JobMutexName(In(dir, "missing")).empty());

    // The lock is that mutex: whoever made it holds the folder.
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
    ASSERT_NE(mutex, nullptr);
    // LockFolder reports Busy when a mutex with that name already exists.
    EXPECT_TRUE(LockFolder(In(dir, "Client")).Busy());
    ::CloseHandle(mutex);
    // Once the last handle to the mutex is closed, the folder can be locked again.
    EXPECT_TRUE(LockFolder(In(dir, "Client")));
}

TEST(LongPathWindowsTest, FilesPastMaxPathAreWrittenReplacedAndRead) {
    TempDir dir;
    fs::path folder = PathFromUtf8(dir.Path());
    // Six components of 50 characters each push the path well past MAX_PATH.
    for (int i = 0; i < 6; ++i) folder /= std::wstring(50, static_cast<wchar_t>(L'a' + i));
    ASSERT_GT(folder.native().size(), static_cast<size_t>(MAX_PATH));
    ASSERT_TRUE(ForceDirectories(folder)) << SystemError::Last().text;
    const fs::path file = folder / L"Ωmega.dat";
    AtomicReplace(file, "first");
    AtomicReplace(file, "second");
    FileHandle in = FileHandle::OpenRead(file);
    ASSERT_TRUE(in) << SystemError::Last().text;
    char buffer[16] = {};
    EXPECT_EQ(in.Read(buffer, sizeof buffer), 6);
    EXPECT_EQ(std::string(buffer, 6), "second");
    EXPECT_GT(FreeSpace(PathToUtf8(folder)), 0);
    in = FileHandle();
    EXPECT_TRUE(RemoveFile(file));
}

}  // namespace
}  // namespace korv::test
