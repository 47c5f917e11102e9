// The owning descriptor, complete writes, whole-file replacement and lock files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/Exception.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "tests/support/Chdir.h"
#include "tests/support/TempDir.h"

namespace korv::test {
namespace {

namespace fs = std::filesystem;

// F_GETFD returns -1 for a descriptor that is not open, so this tells open from closed without
// changing anything.
bool IsOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

// lstat reports a link's own mode rather than its target's. The mask keeps the permission bits and
// the setuid, setgid and sticky bits. lstat's result is not checked, so a failure returns 0 from
// the zeroed struct.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Every name in the folder, to see that no temporary was left behind.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    // directory_iterator leaves out "." and "..". The names are sorted so they compare equal
    // whatever order the folder lists them in.
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A pipe whose two ends are each owned by a UniqueFd. It throws if pipe2 fails, so a test never
// runs with half-made ends.
struct Pipe {
    UniqueFd read, write;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
        read.Reset(fds[0]);
        write.Reset(fds[1]);
    }
};

TEST(UniqueFdTest, OwnsExactlyOneDescriptor) {
    Pipe p;
    const int fd = p.read.Get();
    {
        // Move construction takes the descriptor and leaves the source empty, with Get returning
        // -1.
        UniqueFd moved(std::move(p.read));
        EXPECT_FALSE(p.read);
        EXPECT_EQ(p.read.Get(), -1);
        EXPECT_TRUE(moved);
        EXPECT_EQ(moved.Get(), fd);
        UniqueFd assigned;
        assigned = std::move(moved);
        EXPECT_FALSE(moved);
        // Neither move closed anything: only the final owner, assigned, still holds fd.
        EXPECT_TRUE(IsOpen(fd));
    }
    // Leaving the scope destroys assigned, and that closes the descriptor.
    EXPECT_FALSE(IsOpen(fd)) << "closed when its last owner went away";
}

TEST(UniqueFdTest, ReleaseKeepsOpenAndResetCloses) {
    Pipe p;
    const int readFd = p.read.Get();
    const int writeFd = p.write.Get();
    // Release hands back the descriptor and gives up ownership without closing it.
    EXPECT_EQ(p.read.Release(), readFd);
    EXPECT_FALSE(p.read);
    p.read.Reset();  // holds nothing: closes nothing
    EXPECT_TRUE(IsOpen(readFd));
    // Reset with a new descriptor closes the old one, the write end, and then holds readFd.
    p.write.Reset(readFd);
    EXPECT_FALSE(IsOpen(writeFd));
    EXPECT_EQ(p.write.Get(), readFd);
    p.write = UniqueFd();
    EXPECT_FALSE(IsOpen(readFd)) << "assignment closes what was held";
}

TEST(WriteAllTest, WritesEverythingThroughShortWrites) {
    // Far more than a pipe holds, so the writes are cut short while the reader
    // drains it.
    std::string bytes(4 << 20, '\0');
    // Each byte mixes in its position, so a chunk that is dropped, repeated or out of place
    // changes the content rather than matching by chance.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4093);
    Pipe p;
    std::string received;
    std::thread reader([&] {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(p.read.Get(), buffer, sizeof buffer)) > 0) received.append(buffer, n);
    });
    EXPECT_TRUE(WriteAll(p.write.Get(), bytes.data(), bytes.size()));
    // Closing the write end lets the reader's read return 0, which ends its loop before join.
    p.write.Reset();
    reader.join();
    EXPECT_EQ(received.size(), bytes.size());
    // This compares with == inside EXPECT_TRUE, so a mismatch does not print two 4 MiB strings.
    EXPECT_TRUE(received == bytes);
}

TEST(WriteAllTest, FailureKeepsTheErrorNumber) {
    // Every write to /dev/full fails with ENOSPC, which makes a reliable failing target.
    const UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full);
    errno = 0;
    EXPECT_FALSE(WriteAll(full.Get(), "x", 1));
    EXPECT_EQ(errno, ENOSPC);

    Pipe p;
    errno = 0;
    // The read end of a pipe is not open for writing, so write fails with EBADF and WriteAll
    // passes that errno on.
    EXPECT_FALSE(WriteAll(p.read.Get(), "x", 1));  // the read end
    EXPECT_EQ(errno, EBADF);
    // With a length of zero, WriteAll returns true at once.
    EXPECT_TRUE(WriteAll(p.read.Get(), "", 0)) << "nothing to write succeeds at once";
}

TEST(AtomicReplaceTest, CreatesAndReplacesWithTheGivenMode) {
    TempDir dir;
    const std::string path = dir.Join("state.dat");
    AtomicReplace(path, "first", 0600);
    EXPECT_EQ(dir.ReadFile("state.dat"), "first");
    EXPECT_EQ(ModeOf(path), 0600u);
    const std::string big(256 << 10, 'b');
    AtomicReplace(path, big, 0751);
    EXPECT_TRUE(dir.ReadFile("state.dat") == big);
    EXPECT_EQ(ModeOf(path), 0751u);
    // Without a mode argument, the file ends up 0644 here.
    AtomicReplace(path, "");
    EXPECT_EQ(dir.ReadFile("state.dat"), "");
    EXPECT_EQ(ModeOf(path), 0644u);
    // Only the target remains after three replacements, so no temporary file is left over.
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"state.dat"});
}

TEST(AtomicReplaceTest, ReplacesALinkInsteadOfWritingThroughIt) {
    TempDir dir;
    dir.WriteFile("target", "kept");
    fs::create_symlink(dir.Join("target"), dir.Join("link"));
    // The link itself is replaced by a regular file, and the file it pointed to keeps its bytes.
    AtomicReplace(dir.Join("link"), "new");
    EXPECT_FALSE(fs::is_symlink(dir.Join("link")));
    EXPECT_EQ(dir.ReadFile("link"), "new");
    EXPECT_EQ(dir.ReadFile("target"), "kept");
}

TEST(AtomicReplaceTest, NameWithoutFolderIsInTheCurrentFolder) {
    TempDir dir;
    const ScopedChdir chdir(dir.Path());
    // A bare name resolves against the current folder, and any temporary is made and removed there
    // too.
    AtomicReplace("plain", "here");
    EXPECT_EQ(dir.ReadFile("plain"), "here");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"plain"});
}

TEST(AtomicReplaceTest, LongestFileNameFits) {
    TempDir dir;
    const std::string name(255, 'n');
    // A name at the usual 255-byte limit for one component must still be replaceable, leaving only
    // that name behind.
    AtomicReplace(dir.Join(name), "long");
    EXPECT_EQ(dir.ReadFile(name), "long");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{name});
}

TEST(AtomicReplaceTest, FailureRaisesAndLeavesNoTemporary) {
    TempDir dir;
    dir.WriteFile("folder/inside", "x");
    struct Case {
        const char* what;
        std::string path;
        int error;
    };
    const Case cases[] = {
        {"missing folder", dir.Join("missing/file"), ENOENT},
        // The temporary is written; the rename over a folder fails.
        {"a folder in the way", dir.Join("folder"), EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            AtomicReplace(c.path, "bytes");
            ADD_FAILURE() << "no error raised";
        } catch (const EFileError& e) {
            const std::string message = e.what();
            // The error message holds the path in double quotes and the system's text for the
            // expected errno.
            EXPECT_NE(message.find('"' + c.path + '"'), std::string::npos) << message;
            EXPECT_NE(message.find(std::strerror(c.error)), std::string::npos) << message;
        }
        // After each failure the folder holds only what was there before, so no temporary survives
        // a failed replace.
        EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"folder"});
        EXPECT_EQ(Names(dir.Join("folder")), std::vector<std::string>{"inside"});
    }
}

TEST(LockFileTest, OneHolderAtATimeOnAPrivateFileNeverThroughALink) {
    TempDir dir;
    const std::string path = dir.Join("claim.lock");
    {
        const UniqueFd held = LockFile(path);
        ASSERT_TRUE(held);
        // The lock file is created private to the owner, with mode 0600.
        EXPECT_EQ(ModeOf(path), 0600u);
        errno = 0;
        // A second LockFile opens its own descriptor. The held lock refuses it, and the call fails
        // with EWOULDBLOCK.
        EXPECT_FALSE(LockFile(path));  // a second descriptor, as another process has
        EXPECT_EQ(errno, EWOULDBLOCK);
        const int flags = ::fcntl(held.Get(), F_GETFD);
        // With FD_CLOEXEC set, a program started from this process does not inherit the
        // descriptor, and so does not keep the lock.
        EXPECT_TRUE(flags & FD_CLOEXEC) << "a started game would keep the claim";
    }
    EXPECT_TRUE(LockFile(path)) << "the lock outlived its descriptor";

    fs::create_symlink(dir.Join("elsewhere"), dir.Join("link.lock"));
    // LockFile refuses a path that is a symbolic link and never creates the file the link points
    // to.
    EXPECT_FALSE(LockFile(dir.Join("link.lock")));
    EXPECT_FALSE(fs::exists(dir.Join("elsewhere")));
}

// Only the data's relative path follows the "\" rule; the folder keeps its bytes.
TEST(InFolderTest, TheFolderIsTakenByteForByte) {
    const struct {
        std::string folder;
        std::u16string relative;
        std::string path;
    } cases[] = {
        {"/c/a\\b/", u"data\\x.txt", "/c/a\\b/data/x.txt"},
        {"/c/x\xC4y", u"bin\\game", "/c/x\xC4y/bin/game"},
        {"/c/", u"data.dat", "/c/data.dat"},
    };
    // Backslashes in the relative part become '/'. The folder's own backslash and its non-UTF-8
    // byte stay as they are, and a folder ending in '/' gets no second separator, so "/c/" and
    // "data.dat" give "/c/data.dat".
    for (const auto& c : cases) EXPECT_EQ(InFolder(c.folder, c.relative).native(), c.path);
}

}  // namespace
}  // namespace korv::test
