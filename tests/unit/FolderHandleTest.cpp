// The folder walk the runtime sweep uses: names looked up in an open folder,
// links removed and never walked into.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/FolderHandle.h"
#include "platform/SystemError.h"
#include "tests/support/TempDir.h"

namespace korv::test {
namespace {

namespace fs = std::filesystem;

TEST(FolderHandleTest, ListsLooksUpAndRemovesByName) {
    TempDir dir;
    dir.WriteFile("top/file.txt", "x");
    dir.WriteFile("top/full/inner", "y");
    fs::create_directories(PathFromUtf8(dir.Join("top/empty")));
    // Names are then looked up relative to this open folder handle rather than through full paths.
    const FolderHandle top = FolderHandle::Open(PathFromUtf8(dir.Join("top")));
    ASSERT_TRUE(top) << SystemError::Last().text;

    std::vector<std::string> names;
    // The order of List's results is not relied on; they are sorted before comparing.
    ASSERT_TRUE(top.List(names));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"empty", "file.txt", "full"}));

    FileStatus status;
    ASSERT_TRUE(top.StatusAt("file.txt", status));
    EXPECT_EQ(status.kind, FileStatus::Kind::Regular);
    ASSERT_TRUE(top.StatusAt("full", status));
    EXPECT_EQ(status.kind, FileStatus::Kind::Folder);
    // A missing name returns false and leaves an error that IsMissingError recognises.
    EXPECT_FALSE(top.StatusAt("gone", status));
    EXPECT_TRUE(IsMissingError(SystemError::Last().code));

    EXPECT_FALSE(top.OpenSub("gone"));
    EXPECT_TRUE(IsMissingError(SystemError::Last().code));
    // Opening a regular file as a folder fails with an error that IsNotAFolderError recognises.
    EXPECT_FALSE(top.OpenSub("file.txt"));
    EXPECT_TRUE(IsNotAFolderError(SystemError::Last().code)) << SystemError::Last().text;

    {
        const FolderHandle full = top.OpenSub("full");
        ASSERT_TRUE(full);
        names.clear();
        ASSERT_TRUE(full.List(names));
        EXPECT_EQ(names, std::vector<std::string>{"inner"});
    }

    // RemoveFolderAt removes only empty folders. A folder with content gives a not-empty error,
    // and its file survives, as the last check shows.
    EXPECT_FALSE(top.RemoveFolderAt("full"));
    EXPECT_TRUE(IsNotEmptyError(SystemError::Last().code))
        << SystemError::Last().code << " " << SystemError::Last().text;
    EXPECT_TRUE(top.RemoveFolderAt("empty"));
    EXPECT_TRUE(top.RemoveAt("file.txt"));
    EXPECT_FALSE(dir.Exists("top/empty"));
    EXPECT_FALSE(dir.Exists("top/file.txt"));
    EXPECT_EQ(dir.ReadFile("top/full/inner"), "y");
}

TEST(FolderHandleTest, ALinkToAFolderIsRemovedNotFollowed) {
    TempDir dir;
    dir.WriteFile("elsewhere/keep", "kept");
    fs::create_directories(PathFromUtf8(dir.Join("top")));
    std::error_code ec;
    fs::create_directory_symlink(PathFromUtf8(dir.Join("elsewhere")),
                                 PathFromUtf8(dir.Join("top/link")), ec);
    // Where folder links cannot be created, the test is skipped rather than failed.
    if (ec) GTEST_SKIP() << "no folder links here: " << ec.message();
    const FolderHandle top = FolderHandle::Open(PathFromUtf8(dir.Join("top")));
    ASSERT_TRUE(top);
    FileStatus status;
    ASSERT_TRUE(top.StatusAt("link", status));
    // StatusAt reports the link itself as Link, not the folder it points to.
    EXPECT_EQ(status.kind, FileStatus::Kind::Link);
    // OpenSub will not go through a link and reports it as not a folder, so a walk never leaves
    // the tree.
    EXPECT_FALSE(top.OpenSub("link"));
    EXPECT_TRUE(IsNotAFolderError(SystemError::Last().code)) << SystemError::Last().text;
    EXPECT_TRUE(top.RemoveAt("link")) << SystemError::Last().text;
    // symlink_status looks at the link itself, so this checks that the link is gone even though
    // its target still exists.
    EXPECT_FALSE(fs::exists(fs::symlink_status(PathFromUtf8(dir.Join("top/link")))));
    EXPECT_EQ(dir.ReadFile("elsewhere/keep"), "kept");
}

}  // namespace
}  // namespace korv::test
