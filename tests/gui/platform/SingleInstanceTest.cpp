// One launcher per client folder: in one process with distinct objects, and
// across processes with a killed holder.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLocalSocket>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/gui/SingleInstance.h"
#include "tests/gui/platform/GuiTestSupport.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace korv::test {
namespace {

using namespace std::chrono_literals;

// Each test gets its own runtime folder, exported as XDG_RUNTIME_DIR, and its own client folder.
// runtimeEnv_ must be declared after runtime_ because its initializer reads runtime_.Path(), and
// C++ builds members in declaration order.
class SingleInstanceTest : public ::testing::Test {
  protected:
    // A runtime folder of its own, so no real launcher and no other test meets these.
    TempDir runtime_{"korv-runtime-"};
    ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR", runtime_.Path()};
    TempDir client_{"korv-client-"};
};

// lstat rather than stat, so a symlink at the path is not followed and only a real socket file
// counts.
bool IsSocket(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The first claim must be raised once for each later spelling. expected goes up by one per
// spelling, so each PumpUntil waits for exactly that spelling's raise. laterRaised shows that the
// losing claimant's own callback is never run.
TEST_F(SingleInstanceTest, EverySpellingOfTheFolderRaisesTheFirstClaim) {
    // The last spelling goes through this symlink in the runtime folder, so a plain string match
    // on the path would not be enough for it to reach the first claim.
    std::filesystem::create_symlink(client_.Path(), runtime_.Join("link"));
    int raised = 0;
    gui::SingleInstance first;
    ASSERT_TRUE(first.Claim(client_.Path(), [&] { ++raised; }));
    const std::string spellings[] = {client_.Path(), client_.Path() + "/", client_.Path() + "/./",
                                     runtime_.Join("link")};
    int expected = 0;
    for (const std::string& spelling : spellings) {
        SCOPED_TRACE(spelling);
        gui::SingleInstance later;
        bool laterRaised = false;
        EXPECT_FALSE(later.Claim(spelling, [&] { laterRaised = true; }));
        ++expected;
        // raised is printed on failure, so a missing raise and a doubled one can be told apart.
        EXPECT_TRUE(PumpUntil([&] { return raised == expected; })) << raised;
        EXPECT_FALSE(laterRaised);
    }
}

// Two folders both win their claims and get distinct instance paths, so a claim on one folder
// never blocks another.
TEST_F(SingleInstanceTest, OtherFoldersAreClaimedApart) {
    TempDir other("korv-client-");
    gui::SingleInstance a, b;
    EXPECT_TRUE(a.Claim(client_.Path(), [] {}));
    EXPECT_TRUE(b.Claim(other.Path(), [] {}));
    EXPECT_NE(gui::InstancePath(client_.Path()), gui::InstancePath(other.Path()));
}

TEST_F(SingleInstanceTest, AReleasedClaimCanBeTakenAgain) {
    auto first = std::make_unique<gui::SingleInstance>();
    ASSERT_TRUE(first->Claim(client_.Path(), [] {}));
    // Destroying the holder gives up its claim; next must then win, and must itself be raised by a
    // third claimant.
    first.reset();
    int raised = 0;
    gui::SingleInstance next;
    ASSERT_TRUE(next.Claim(client_.Path(), [&] { ++raised; }));
    gui::SingleInstance later;
    EXPECT_FALSE(later.Claim(client_.Path(), [] {}));
    EXPECT_TRUE(PumpUntil([&] { return raised == 1; }));
}

TEST_F(SingleInstanceTest, AStaleSocketIsTakenOver) {
    // What a killed holder leaves: a socket file nobody listens on.
    const std::string path = gui::InstancePath(client_.Path());
    // A socket is bound at the instance path and closed without listen(), which leaves a socket
    // file with no listener behind it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // address is zero-initialised and at most size-1 bytes are copied, so sun_path stays
    // NUL-terminated even for a long path.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    // The leftover socket file must exist before the claim; otherwise the takeover is never
    // exercised.
    ASSERT_TRUE(IsSocket(path));

    int raised = 0;
    gui::SingleInstance first;
    // first must win in spite of the leftover file, and must then serve raises like any holder.
    ASSERT_TRUE(first.Claim(client_.Path(), [&] { ++raised; }));
    gui::SingleInstance later;
    EXPECT_FALSE(later.Claim(client_.Path(), [] {}));
    EXPECT_TRUE(PumpUntil([&] { return raised == 1; }));
}

// Each body is sent on a fresh connection that is then dropped, and the 50 ms wait gives the
// holder's event loop time to read it. The bodies are a wrong word, "raise" with no newline,
// "raise" followed by more words, and nothing at all; none of them may run the callback.
TEST_F(SingleInstanceTest, OnlyARaiseRequestRaises) {
    int raised = 0;
    gui::SingleInstance first;
    ASSERT_TRUE(first.Claim(client_.Path(), [&] { ++raised; }));
    for (const char* request : {"hello\n", "raise", "raise now\n", ""}) {
        SCOPED_TRACE(request);
        QLocalSocket peer;
        peer.connectToServer(QString::fromStdString(gui::InstancePath(client_.Path())));
        ASSERT_TRUE(peer.waitForConnected(5000));
        peer.write(request);
        // An empty write has no bytes to flush, so waitForBytesWritten can fail. The !*request
        // term lets only the empty case through.
        ASSERT_TRUE(peer.waitForBytesWritten(5000) || !*request);
        peer.disconnectFromServer();
        QTest::qWait(50);
    }
    EXPECT_EQ(raised, 0);
}

// Another local user (uid 65534 here) who made the lock, the socket's folder
// or the runtime folder before the launcher and holds the lock there: every
// start must still go on, and where the user has a folder of their own, one
// launcher per folder still holds.
TEST(SingleInstanceOtherUser, FilesOfAnotherUserNeitherStopNorSteerTheStart) {
    // Handing files to another uid needs root, so runs without root skip the test.
    if (::geteuid() != 0) GTEST_SKIP() << "making files of another user needs root";
    constexpr uid_t kOther = 65534;
    TempDir client("korv-client-");
    std::string name;
    {
        // The instance path is computed under a throwaway runtime folder and only its file name is
        // kept. The lock planted in every case is that name plus ".lock".
        TempDir runtime("korv-runtime-");
        const ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.Path());
        name = std::filesystem::path(gui::InstancePath(client.Path())).filename();
    }
    // The name of the folder that the OwnFolder and TakenFolderName cases create under TMPDIR,
    // ending in this process's real uid.
    const std::string own = "korvessa-launcher-" + std::to_string(::getuid());
    enum Where { SharedTemporary, TakenFolderName, OthersRuntime, OwnFolder };
    // When oneLauncher is false, the test expects an empty instance path rather than a second
    // claim that steps back.
    const struct {
        const char* label;
        Where where;
        bool oneLauncher;  // a second claim steps back
    } cases[] = {
        {"lock in the shared temporary folder", SharedTemporary, true},
        {"the private folder's name taken", TakenFolderName, false},
        {"XDG_RUNTIME_DIR of another user", OthersRuntime, true},
        {"lock of another user in the own folder", OwnFolder, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Mode 01777 makes the temporary folder world-writable with the sticky bit, as a shared
        // temporary folder is.
        TempDir temporary("korv-tmp-");
        ::chmod(temporary.Path().c_str(), 01777);
        TempDir othersRuntime("korv-runtime-");
        const ScopedEnv tmpEnv("TMPDIR", temporary.Path());
        // XDG_RUNTIME_DIR is set only in the OthersRuntime case. In every other case it is unset,
        // so only TMPDIR is left to the code under test.
        const ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", c.where == OthersRuntime
                                                          ? std::optional(othersRuntime.Path())
                                                          : std::nullopt);
        // folder is where the other user's lock is planted. In TakenFolderName the own-named
        // folder exists but belongs to kOther and is open to all; in OthersRuntime the runtime
        // folder itself belongs to kOther.
        std::string folder;
        switch (c.where) {
            case SharedTemporary:
                folder = temporary.Path();
                break;
            case TakenFolderName:
            case OwnFolder:
                folder = temporary.Join(own);
                ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
                if (c.where == TakenFolderName) {
                    ASSERT_EQ(::chown(folder.c_str(), kOther, kOther), 0);
                    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
                }
                break;
            case OthersRuntime:
                folder = othersRuntime.Path();
                ASSERT_EQ(::chown(folder.c_str(), kOther, kOther), 0);
                ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
                break;
        }
        const std::string lock = folder + "/" + name + ".lock";
        // The lock is created, given to kOther, and made readable and writable by all. This
        // process then holds an exclusive flock on it for the whole case. LOCK_NB makes the assert
        // fail at once instead of blocking.
        const int held = ::open(lock.c_str(), O_RDWR | O_CREAT, 0666);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::fchown(held, kOther, kOther), 0);
        ASSERT_EQ(::fchmod(held, 0666), 0);
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

        int raised = 0;
        {
            gui::SingleInstance first;
            // Claim must return true in every case: a held lock of another user never stops the
            // start.
            EXPECT_TRUE(first.Claim(client.Path(), [&] { ++raised; }));
            const std::string path = gui::InstancePath(client.Path());
            // Where one launcher is expected, the socket's parent folder must belong to the
            // effective user and have no group or other permission bits. A second claim must then
            // step back and raise the first.
            if (c.oneLauncher) {
                struct stat st {};
                ASSERT_FALSE(path.empty());
                ASSERT_EQ(::lstat(std::filesystem::path(path).parent_path().c_str(), &st), 0);
                EXPECT_EQ(st.st_uid, ::geteuid());
                EXPECT_EQ(st.st_mode & 077, 0u);
                gui::SingleInstance later;
                EXPECT_FALSE(later.Claim(client.Path(), [] {}));
                EXPECT_TRUE(PumpUntil([&] { return raised == 1; }));
            } else {
                // An empty instance path is the expected result in the taken-name case, even
                // though the claim above returned true.
                EXPECT_EQ(path, "");
            }
        }
        ::close(held);
        // The other user's folder holds nothing of ours.
        if (c.where != OwnFolder && c.where != SharedTemporary) {
            // After the case, kOther's folder must hold only the planted lock, a count of 1. This
            // is not checked for OwnFolder and SharedTemporary.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);
        }
    }
}

// ProbeProcess starts the probe executable on a folder, with its output going to dir/name. The
// destructor stops it.
class ProbeProcess {
  public:
    ProbeProcess(const TempDir& dir, const std::string& name, const std::string& folder)
        : dir_(dir), name_(name) {
        pid_ = SpawnProcess({KORV_SINGLE_INSTANCE_PROBE, folder}, {dir.Join(name), {}});
    }
    ~ProbeProcess() { StopProcess(pid_); }
    // Polls the output file until it holds the line as a whole line. The added "\n" keeps a line
    // from matching just the start of a longer one.
    bool Says(const std::string& line) const {
        return PumpUntil([&] {
            return dir_.Exists(name_) &&
                   dir_.ReadFile(name_).find(line + "\n") != std::string::npos;
        });
    }
    // SIGKILL gives the holder no chance to remove its socket file. waitpid reaps the child, and
    // pid_ is set to -1 once it is gone.
    void Kill() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

  private:
    // dir_ is a reference, so the TempDir must outlive the probe. In the test below, out is
    // declared before first and next, so it is destroyed after them.
    const TempDir& dir_;
    std::string name_;
    pid_t pid_ = -1;
};

TEST_F(SingleInstanceTest, AcrossProcessesASecondStartExitsAndAKilledHolderIsReplaced) {
    TempDir out("korv-probe-");
    ProbeProcess first(out, "first", client_.Path());
    ASSERT_TRUE(first.Says("first"));

    // A second start on the same folder must print only "second" and exit 0, while first reports
    // that it was raised.
    const ProcessResult second = RunProcess({KORV_SINGLE_INSTANCE_PROBE, client_.Path()}, 30s);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out, "second\n") << second.err;
    EXPECT_TRUE(first.Says("raised"));

    first.Kill();
    // The killed holder must leave its socket file behind; otherwise next would not test a
    // takeover across processes.
    ASSERT_TRUE(IsSocket(gui::InstancePath(client_.Path()))) << "the killed holder left no socket";
    ProbeProcess next(out, "next", client_.Path());
    ASSERT_TRUE(next.Says("first"));
    const ProcessResult again = RunProcess({KORV_SINGLE_INSTANCE_PROBE, client_.Path()}, 30s);
    EXPECT_EQ(again.out, "second\n") << again.err;
    EXPECT_TRUE(next.Says("raised"));
}

}  // namespace
}  // namespace korv::test
