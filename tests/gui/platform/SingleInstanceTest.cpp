// One launcher per client folder: in one process with distinct objects, and
// across processes with a killed holder.
#include <signal.h>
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

class SingleInstanceTest : public ::testing::Test {
  protected:
    // A runtime folder of its own, so no real launcher and no other test meets these.
    TempDir runtime_{"korv-runtime-"};
    ScopedEnv runtimeEnv_{"XDG_RUNTIME_DIR", runtime_.Path()};
    TempDir client_{"korv-client-"};
};

bool IsSocket(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

TEST_F(SingleInstanceTest, EverySpellingOfTheFolderRaisesTheFirstClaim) {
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
        EXPECT_TRUE(PumpUntil([&] { return raised == expected; })) << raised;
        EXPECT_FALSE(laterRaised);
    }
}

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
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(IsSocket(path));

    int raised = 0;
    gui::SingleInstance first;
    ASSERT_TRUE(first.Claim(client_.Path(), [&] { ++raised; }));
    gui::SingleInstance later;
    EXPECT_FALSE(later.Claim(client_.Path(), [] {}));
    EXPECT_TRUE(PumpUntil([&] { return raised == 1; }));
}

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
        ASSERT_TRUE(peer.waitForBytesWritten(5000) || !*request);
        peer.disconnectFromServer();
        QTest::qWait(50);
    }
    EXPECT_EQ(raised, 0);
}

class ProbeProcess {
  public:
    ProbeProcess(const TempDir& dir, const std::string& name, const std::string& folder)
        : dir_(dir), name_(name) {
        pid_ = SpawnProcess({KORV_SINGLE_INSTANCE_PROBE, folder}, {dir.Join(name), {}});
    }
    ~ProbeProcess() { StopProcess(pid_); }
    bool Says(const std::string& line) const {
        return PumpUntil([&] {
            return dir_.Exists(name_) &&
                   dir_.ReadFile(name_).find(line + "\n") != std::string::npos;
        });
    }
    void Kill() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

  private:
    const TempDir& dir_;
    std::string name_;
    pid_t pid_ = -1;
};

TEST_F(SingleInstanceTest, AcrossProcessesASecondStartExitsAndAKilledHolderIsReplaced) {
    TempDir out("korv-probe-");
    ProbeProcess first(out, "first", client_.Path());
    ASSERT_TRUE(first.Says("first"));

    const ProcessResult second = RunProcess({KORV_SINGLE_INSTANCE_PROBE, client_.Path()}, 30s);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out, "second\n") << second.err;
    EXPECT_TRUE(first.Says("raised"));

    first.Kill();
    ASSERT_TRUE(IsSocket(gui::InstancePath(client_.Path()))) << "the killed holder left no socket";
    ProbeProcess next(out, "next", client_.Path());
    ASSERT_TRUE(next.Says("first"));
    const ProcessResult again = RunProcess({KORV_SINGLE_INSTANCE_PROBE, client_.Path()}, 30s);
    EXPECT_EQ(again.out, "second\n") << again.err;
    EXPECT_TRUE(next.Says("raised"));
}

}  // namespace
}  // namespace korv::test
