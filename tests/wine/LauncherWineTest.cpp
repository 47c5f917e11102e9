// The Windows launcher as a player runs it, under Wine on a private X display
// with a compositing manager: it brings its folder up to date from a local
// server, shows the skin, starts the game with its Start button, moves as one
// window when dragged, leaves the second start to the first, and puts its
// shortcut on the Wine user's desktop. Wine draws the windows through X, so
// what they look like and where they are is read off the X display.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QImage>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/FormFile.h"
#include "tests/support/FaultServer.h"
#include "tests/support/Poll.h"
#include "tests/support/ServerTree.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WindowsPrograms.h"
#include "tests/wine/WineSession.h"
#include "tests/xvfb/Screenshot.h"

namespace korv::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char kLauncher[] = "korvessa-launcher.exe";
constexpr char kGame[] = "bin\\fake_game.exe";
// The job's last step: the state file, beside the game.
constexpr char kStateFile[] = "bin/data.dat";
// The game's note of how it was started.
constexpr char kGameMark[] = "bin/game-started.txt";
constexpr char kShortcut[] = "Korvessa Wine \xc3\xbc";

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// "field=value" lines.
std::map<std::string, std::string> Fields(const std::string& text) {
    std::map<std::string, std::string> fields;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

class LauncherUnderWineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string missing = XvfbDisplay::Missing();
        if (!missing.empty()) {
            GTEST_SKIP() << missing << " is not installed (scripts/install-deps installs it)";
        }
        const std::string build = WindowsBuild();
        for (const char* program : {kLauncher, "fake_game.exe"}) {
            ASSERT_TRUE(fs::is_regular_file(build + "/" + program))
                << program << " is missing from " << build;
        }
        form_ = ParseForm(ReadText(std::string(KORV_SOURCE_DIR) + "/skin/MainForm.txt"));
        ASSERT_FALSE(background_.isNull());
        fs::create_directories(shots_);

        session_ =
            std::make_unique<WineSession>(Prefix(), Screen().width(), Screen().height(), Desktop());
        server_ = std::make_unique<FaultServer>(
            TreeHandler(BuildTree({ClientFile("readme.txt", "Welcome to Korvessa\n"),
                                   ClientFile(kGame, ReadText(build + "/fake_game.exe"))},
                                  "20")));
        launcher_ = client_.Join(kLauncher);
        fs::copy_file(build + "/" + kLauncher, launcher_);
        const auto configured =
            RunProcess({KORV_PACKSMITH, "configure", launcher_, "--address", server_->BaseUrl(),
                        "--game-exe", kGame, "--shortcut-name", kShortcut});
        ASSERT_EQ(configured.exitCode, 0) << configured.err;
        // The desktop is the prefix's, kept from test to test.
        fs::remove(ShortcutFile());
        // xcompmgr's first frame turns Xvfb's black root grey a moment after it
        // starts: the desktop as it stays.
        WaitUntil(10s, [&] {
            root_ = Shot("root.png").Image();
            return root_.pixel(0, 0) != qRgb(0, 0, 0);
        });
    }

    void TearDown() override {
        for (pid_t pid : {first_, second_}) {
            if (pid > 0) StopProcess(pid);
        }
        session_.reset();
        server_.reset();
    }

    virtual WinePrefixKind Prefix() const { return {"default"}; }
    virtual QSize Screen() const { return {1024, 768}; }
    virtual int Scale() const { return 1; }
    // A compositing manager, no window manager: Wine moves the windows itself.
    virtual DesktopSetup Desktop() const { return {}; }

    std::string Caption() const { return form_.Text("Caption"); }

    std::string ShortcutFile() const {
        return session_->Prefix().Desktop() + "/" + kShortcut + ".lnk";
    }

    pid_t StartLauncher(const std::string& log, const std::vector<std::string>& args = {}) const {
        // Started from the test's working folder, not the client folder, as a
        // shortcut elsewhere would start it.
        return session_->Start(launcher_, args, user_.Join(log));
    }

    // The launcher with its job ended and both windows found.
    void StartAtRest() {
        first_ = StartLauncher("launcher.log");
        ASSERT_TRUE(WaitUntil(90s, [&] { return client_.Exists(kStateFile) && FindPair(); }))
            << "no window, or the job did not end; windows titled " << Caption() << ": "
            << ClientWindows(session_->Display(), Caption()).size() << "\n"
            << Log();
    }

    bool FindPair() {
        const auto pair = FindWindowPair(session_->Display(), Caption());
        if (!pair) return false;
        pair_ = *pair;
        return true;
    }

    Screenshot Shot(const std::string& name) const {
        return Screenshot::Take(session_->Display(), user_.Join(name));
    }

    // Keeps a shot where the build's screenshots are.
    std::string Keep(const Screenshot& shot, const std::string& name) const {
        const std::string kept = shots_ + "/" + name;
        fs::copy_file(shot.Path(), kept, fs::copy_options::overwrite_existing);
        return kept;
    }

    // A control's rectangle on the screen.
    QRect OnScreen(const char* name) const {
        const FormObject* c = form_.Child(name);
        if (!c) throw std::runtime_error(std::string("the form has no ") + name);
        const QRect inForm(static_cast<int>(c->Int("Left")), static_cast<int>(c->Int("Top")),
                           static_cast<int>(c->Int("Width")), static_cast<int>(c->Int("Height")));
        return QRect(inForm.topLeft() * Scale(), inForm.size() * Scale())
            .translated(pair_.foreground.rect.topLeft());
    }

    // Of the points of the background picture's sky and title on a grid (opaque,
    // no control of the foreground over them), how many the screen shows in the
    // picture's colours, and how many there are.
    std::pair<int, int> SkinPoints(const Screenshot& shot, int tolerance) const {
        const QPoint origin = pair_.backdrop.rect.topLeft();
        int shown = 0, points = 0;
        for (int y = 40; y < 300; y += 20) {
            for (int x = 20; x < 680; x += 20) {
                const QRgb expected = background_.pixel(x, y);
                if (qAlpha(expected) != 255) continue;
                ++points;
                const QPoint at =
                    origin + QPoint(x, y) * Scale() + QPoint(Scale() / 2, Scale() / 2);
                if (ColourDistance(shot.Image().pixel(at), expected) <= tolerance) ++shown;
            }
        }
        return {shown, points};
    }

    // Of the grid's points outside the picture's silhouette (alpha 0) inside the
    // window's rectangle, how many show the desktop as it was, and how many there are.
    std::pair<int, int> DesktopPoints(const Screenshot& shot) const {
        const QPoint origin = pair_.backdrop.rect.topLeft();
        int shown = 0, points = 0;
        for (int y = 0; y < background_.height(); y += 4) {
            for (int x = 0; x < background_.width(); x += 4) {
                if (qAlpha(background_.pixel(x, y)) != 0) continue;
                ++points;
                const QPoint at = origin + QPoint(x, y) * Scale();
                if (shot.Image().pixel(at) == root_.pixel(at)) ++shown;
            }
        }
        return {shown, points};
    }

    std::string Log() const { return ReadText(user_.Join("launcher.log")); }

    TempDir user_{"korv-user-"};
    // A blank in the folder's name: the game's quoted command line must hold.
    TempDir client_{"korv client-"};
    FormObject form_;
    const QImage background_{
        QString::fromStdString(std::string(KORV_SOURCE_DIR) + "/skin/pack/background.png")};
    const std::string shots_ = std::string(KORV_BINARY_DIR) + "/screenshots";
    std::unique_ptr<WineSession> session_;
    std::unique_ptr<FaultServer> server_;
    std::string launcher_;
    QImage root_;
    WindowPair pair_{};
    pid_t first_ = -1, second_ = -1;
};

TEST_F(LauncherUnderWineTest, UpdatesItsFolderAndShowsTheSkin) {
    ASSERT_NO_FATAL_FAILURE(StartAtRest());
    EXPECT_EQ(client_.ReadFile("readme.txt"), "Welcome to Korvessa\n");

    // Both windows of the form's size, one over the other, centred.
    const QSize form(static_cast<int>(form_.Int("ClientWidth")),
                     static_cast<int>(form_.Int("ClientHeight")));
    EXPECT_EQ(pair_.backdrop.rect.size(), background_.size());
    EXPECT_EQ(pair_.foreground.rect.size(), form);
    EXPECT_EQ(pair_.foreground.rect.topLeft(), pair_.backdrop.rect.topLeft());
    // Both are the launcher's own.
    for (const ClientWindow* w : {&pair_.backdrop, &pair_.foreground}) {
        const std::string pid = WindowProperties(session_->Display(), w->id, {"_NET_WM_PID"});
        EXPECT_NE(pid.find("= " + std::to_string(first_) + "\n"), std::string::npos) << pid;
    }
    EXPECT_NEAR(pair_.backdrop.rect.left(), (Screen().width() - background_.width()) / 2, 1);
    EXPECT_NEAR(pair_.backdrop.rect.top(), (Screen().height() - background_.height()) / 2, 1);

    // Wine repaints a moment after mapping: the skin may take a few shots.
    std::optional<Screenshot> shot;
    std::pair<int, int> skin{0, 0};
    WaitUntil(20s, [&] {
        shot = Shot("skin.png");
        skin = SkinPoints(*shot, 8);
        return skin.first == skin.second;
    });
    const std::string kept = Keep(*shot, "wine-launcher.png");
    std::cout << "screenshot: " << kept << "\n";
    EXPECT_GE(skin.first * 100, skin.second * 95)
        << skin.first << " of " << skin.second << " points show the skin; see " << kept;
    const auto desktop = DesktopPoints(*shot);
    EXPECT_GE(desktop.first * 100, desktop.second * 95)
        << desktop.first << " of " << desktop.second
        << " points outside the silhouette show the desktop; see " << kept;
}

TEST_F(LauncherUnderWineTest, StartRunsTheGameInTheClientFolderAndCloses) {
    ASSERT_NO_FATAL_FAILURE(StartAtRest());
    const QPoint press = OnScreen("StartBtn").center();
    // Start is enabled once the job has ended; a click before its picture
    // changes would find it disabled, so the click repeats until the game ran.
    bool started = WaitUntil(30s, [&] {
        RunProcess({"env", "DISPLAY=" + session_->Display(), "xdotool", "mousemove",
                    std::to_string(press.x()), std::to_string(press.y()), "click", "1"});
        return WaitUntil(2s, [&] { return client_.Exists(kGameMark); });
    });
    ASSERT_TRUE(started) << "the game did not run\n" << Log();
    int status = 0;
    ASSERT_TRUE(WaitProcess(first_, 30s, status)) << "the launcher did not end\n" << Log();
    first_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << Log();
    // Started in the launcher's folder, whatever folder the launcher was started
    // from, with no arguments.
    const auto note = Fields(client_.ReadFile(kGameMark));
    EXPECT_EQ(note.size(), 1u) << client_.ReadFile(kGameMark);
    EXPECT_EQ(note.count("folder") ? note.at("folder") : "<none>", WindowsPath(client_.Path()));
}

struct DesktopCase {
    const char* name;
    DesktopSetup setup;
};

void PrintTo(const DesktopCase& c, std::ostream* os) {
    *os << c.name;
}

// On a desktop with a window manager Wine leaves a drag to it.
class LauncherUnderWineOnDesktopTest : public LauncherUnderWineTest,
                                       public ::testing::WithParamInterface<DesktopCase> {
  protected:
    DesktopSetup Desktop() const override { return GetParam().setup; }
};

TEST_P(LauncherUnderWineOnDesktopTest, DraggedInFiveStepsBothWindowsMoveAsOne) {
    ASSERT_NO_FATAL_FAILURE(StartAtRest());
    const QRect status = OnScreen("lblStatus").translated(-pair_.foreground.rect.topLeft());
    struct Case {
        const char* from;
        QPoint grip;  // in the window
        QPoint step;
    };
    // The sky above the castle is the backdrop's own: no control covers it.
    const Case cases[] = {
        {"the status line", status.topLeft() + QPoint(20, status.height() / 2), QPoint(20, 6)},
        {"the backdrop", QPoint(300, 120), QPoint(-15, -10)}};
    const std::string display = "DISPLAY=" + session_->Display();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        // Where the windows came to rest after the last drag.
        ASSERT_TRUE(WaitUntil(10s, [&] {
            return FindPair() && pair_.backdrop.rect.topLeft() == pair_.foreground.rect.topLeft();
        })) << "the windows did not come together";
        const QPoint origin = pair_.backdrop.rect.topLeft();
        const QPoint at = origin + c.grip;
        auto xdotool = [&](std::vector<std::string> args) {
            args.insert(args.begin(), {"env", display, "xdotool"});
            return RunProcess(args).exitCode;
        };
        ASSERT_EQ(xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y()), "mousedown",
                           "1"}),
                  0);
        for (int i = 1; i <= 5; ++i) {
            ASSERT_EQ(xdotool({"mousemove_relative", "--", std::to_string(c.step.x()),
                               std::to_string(c.step.y())}),
                      0);
            const QPoint expected = origin + c.step * i;
            const bool together = WaitUntil(10s, [&] {
                return FindPair() && pair_.backdrop.rect.topLeft() == expected &&
                       pair_.foreground.rect.topLeft() == expected;
            });
            if (together) continue;
            // The windows apart, as the player sees them mid-drag.
            const std::string apart =
                Keep(Shot("apart.png"), std::string("wine-launcher-apart-") + GetParam().name +
                                            "-" + std::to_string(&c - cases) + ".png");
            ADD_FAILURE() << "step " << i << ": expected both at " << expected.x() << ","
                          << expected.y() << "; the backdrop is at " << pair_.backdrop.rect.x()
                          << "," << pair_.backdrop.rect.y() << ", the foreground at "
                          << pair_.foreground.rect.x() << "," << pair_.foreground.rect.y()
                          << "; see " << apart;
            break;
        }
        ASSERT_EQ(xdotool({"mouseup", "1"}), 0);
    }
    const Screenshot moved = Shot("dragged.png");
    const auto skin = SkinPoints(moved, 8);
    EXPECT_GE(skin.first * 100, skin.second * 95)
        << "after the drags " << skin.first << " of " << skin.second
        << " points show the skin; see "
        << Keep(moved, std::string("wine-launcher-dragged-") + GetParam().name + ".png");
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, LauncherUnderWineOnDesktopTest,
    ::testing::Values(DesktopCase{"bare", {.compositor = true}},
                      DesktopCase{"openbox", {.compositor = true, .windowManager = true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LauncherUnderWineTest, ASecondStartExitsAtOnceAndRaisesTheFirst) {
    ASSERT_NO_FATAL_FAILURE(StartAtRest());
    // Minimised first, so that the raise shows.
    const QPoint minimise = OnScreen("MinBtn").center();
    RunProcess({"env", "DISPLAY=" + session_->Display(), "xdotool", "mousemove",
                std::to_string(minimise.x()), std::to_string(minimise.y()), "click", "1"});
    const bool minimised = WaitUntil(10s, [&] { return !FindPair(); });
    EXPECT_TRUE(minimised) << "the minimise button left the windows on the screen";

    second_ = StartLauncher("second.log");
    int status = 0;
    ASSERT_TRUE(WaitProcess(second_, 20s, status)) << "the second launcher did not end\n"
                                                   << ReadText(user_.Join("second.log"));
    second_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(WaitProcess(first_, 0ms, status)) << "the first launcher ended\n" << Log();
    EXPECT_TRUE(WaitUntil(10s, [&] { return FindPair(); }))
        << "the first launcher's windows did not come back";
}

TEST_F(LauncherUnderWineTest, PutsItsShortcutOnTheWineUsersDesktop) {
    const std::string probeProgram = WindowsBuild() + "/lnk_probe.exe";
    ASSERT_TRUE(fs::is_regular_file(probeProgram)) << probeProgram << " is missing";
    first_ = StartLauncher("launcher.log");
    const std::string lnk = ShortcutFile();
    ASSERT_TRUE(WaitUntil(60s, [&] { return fs::exists(lnk); })) << "no " << lnk << "\n" << Log();
    const auto probe = RunProcess(session_->Command(probeProgram, {WindowsPath(lnk)}), 60s);
    ASSERT_EQ(probe.exitCode, 0) << probe.out << probe.err;
    const auto fields = Fields(WithoutCarriageReturns(probe.out));
    auto field = [&](const char* name) {
        return fields.count(name) ? fields.at(name) : std::string("<none>");
    };
    const std::string target = WindowsPath(launcher_);
    EXPECT_EQ(field("target"), target);
    EXPECT_EQ(field("workdir"), WindowsPath(client_.Path()) + "\\");
    EXPECT_EQ(field("description"), "Play Korvessa");
    EXPECT_EQ(field("icon"), target);
    EXPECT_EQ(field("iconindex"), "0");
    EXPECT_EQ(field("arguments"), "");
}

// The player's speed limit goes on with the shortcut: its next start from there
// has it too.
TEST_F(LauncherUnderWineTest, TheShortcutCarriesTheSpeedLimitOption) {
    const std::string probeProgram = WindowsBuild() + "/lnk_probe.exe";
    ASSERT_TRUE(fs::is_regular_file(probeProgram)) << probeProgram << " is missing";
    first_ = StartLauncher("launcher.log", {"--limit-rate", "2048K"});
    const std::string lnk = ShortcutFile();
    ASSERT_TRUE(WaitUntil(60s, [&] { return fs::exists(lnk); })) << "no " << lnk << "\n" << Log();
    const auto probe = RunProcess(session_->Command(probeProgram, {WindowsPath(lnk)}), 60s);
    ASSERT_EQ(probe.exitCode, 0) << probe.out << probe.err;
    const auto fields = Fields(WithoutCarriageReturns(probe.out));
    ASSERT_TRUE(fields.count("arguments")) << probe.out;
    EXPECT_EQ(fields.at("arguments"), "--limit-rate 2M");
    EXPECT_EQ(fields.at("target"), WindowsPath(launcher_));
}

// Wine with 192 dots per inch, as a 200 % display has: the launcher, aware of
// the display's scale, shows at twice the form's size.
class LauncherUnderWineAt192DpiTest : public LauncherUnderWineTest {
  protected:
    WinePrefixKind Prefix() const override { return {"dpi192", 192}; }
    QSize Screen() const override { return {2048, 1536}; }
    int Scale() const override { return 2; }
};

TEST_F(LauncherUnderWineAt192DpiTest, ShowsTheWindowDoubled) {
    ASSERT_NO_FATAL_FAILURE(StartAtRest());
    EXPECT_EQ(pair_.backdrop.rect.size(), background_.size() * 2);
    EXPECT_EQ(pair_.foreground.rect.size(), QSize(static_cast<int>(form_.Int("ClientWidth")),
                                                  static_cast<int>(form_.Int("ClientHeight"))) *
                                                2);
    EXPECT_EQ(pair_.foreground.rect.topLeft(), pair_.backdrop.rect.topLeft());
    std::optional<Screenshot> shot;
    std::pair<int, int> skin{0, 0};
    // A scaled picture is smoothed: its colours are near the original's.
    WaitUntil(20s, [&] {
        shot = Shot("skin.png");
        skin = SkinPoints(*shot, 32);
        return skin.first * 100 >= skin.second * 90;
    });
    const std::string kept = Keep(*shot, "wine-launcher-192dpi.png");
    std::cout << "screenshot: " << kept << "\n";
    EXPECT_GE(skin.first * 100, skin.second * 90)
        << skin.first << " of " << skin.second << " points show the skin doubled; see " << kept;
}

}  // namespace
}  // namespace korv::test
