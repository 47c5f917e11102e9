// The configured launcher as a player runs it: on an X display with a
// compositing manager, updating an empty client folder from a slow server, then
// starting the game with its Start button; and on the desktops players have
// (a window manager or none, a compositing manager or none), dragged, closed
// and looked at.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QImage>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "Units/Misc.h"
#include "platform/FormFile.h"
#include "tests/support/FaultServer.h"
#include "tests/support/Poll.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ServerTree.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbDisplay.h"
#include "tests/xvfb/Screenshot.h"

namespace korv::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The job's last step: the state file, beside the game.
constexpr const char* kStateFile = "bin/data.dat";

class LauncherUnderXvfbTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string missing = XvfbDisplay::Missing();
        if (!missing.empty()) {
            GTEST_SKIP() << missing << " is not installed (scripts/install-deps installs it)";
        }
        // Whatever the launcher or Qt keeps for a user lands in the test's folders,
        // never in the home of the user running the tests, and no session bus is
        // reached.
        for (const auto& [name, folder] : {std::pair{"HOME", "home"},
                                           {"XDG_CONFIG_HOME", "config"},
                                           {"XDG_DATA_HOME", "data"},
                                           {"XDG_RUNTIME_DIR", "runtime"}}) {
            fs::create_directories(user_.Join(folder));
            fs::permissions(user_.Join(folder), fs::perms::owner_all);
            env_.push_back(std::make_unique<ScopedEnv>(name, user_.Join(folder)));
        }
        env_.push_back(std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", std::nullopt));
        env_.push_back(std::make_unique<ScopedEnv>("QT_QPA_PLATFORM", "xcb"));
        display_ = std::make_unique<XvfbDisplay>(Desktop());
        env_.push_back(std::make_unique<ScopedEnv>("DISPLAY", display_->Name()));

        form_ = ParseForm(ReadText(std::string(KORV_SOURCE_DIR) + "/skin/MainForm.txt"));
        groove_ = QImage(QString::fromStdString(std::string(KORV_SOURCE_DIR) +
                                                "/skin/pictures/total_progress.background.png"));
        ASSERT_FALSE(groove_.isNull());
        fs::create_directories(shots_);
    }

    virtual DesktopSetup Desktop() const { return {}; }

    void TearDown() override {
        if (launcher_ > 0) StopProcess(launcher_);
        server_.reset();
        display_.reset();
    }

    static std::string ReadText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Publishes a client whose game writes mark, and serves it slowly enough that
    // its progress can be watched.
    void PublishAndServe() {
        source_.WriteFile("readme.txt", "Welcome to Korvessa\n");
        source_.WriteFile("bin/game", "#!/bin/sh\necho started > '" + mark_ + "'\n");
        source_.WriteFile("packs/world.pak", RandomBytes(6 * 1024 * 1024, 1));
        const auto published = RunProcess(
            {KORV_PACKSMITH, "publish", source_.Path(), published_.Path(), "--timestamp", "20"});
        ASSERT_EQ(published.exitCode, 0) << published.err;
        // About 1.6 MB/s: a few seconds for the whole client. The large file
        // stops half way until the test has its shot of the bar part filled,
        // however slowly a busy machine starts the launcher and takes shots.
        const ServerTree tree = LoadTree(published_.Path());
        const std::string& world = tree.streams.at("packs\\world.pak.bz2");
        const size_t half = world.size() / 2;
        Reply held;
        held.Send(Reply::Head(200, {{"Content-Length", std::to_string(world.size())}}) +
                  world.substr(0, half))
            .HoldUntil([shot = shotTaken_] { return shot->load(); }, 120s)
            .Send(world.substr(half));
        const Handler served = [tree, held](const Request& r) {
            return r.Path() == "/packs/world.pak.bz2" ? held : TreeHandler(tree)(r);
        };
        server_ = std::make_unique<FaultServer>(Throttled(served, 32 * 1024, 20ms));
    }

    // shortcut: its name, or none.
    void StartLauncher(const std::string& shortcut = {},
                       const std::vector<std::string>& options = {}) {
        const std::string launcher = client_.Join("korvessa-launcher");
        fs::copy_file(KORV_LAUNCHER, launcher);
        std::vector<std::string> configure{KORV_PACKSMITH, "configure",        launcher,
                                           "--address",    server_->BaseUrl(), "--game-exe",
                                           "bin\\game"};
        if (shortcut.empty()) {
            configure.push_back("--no-shortcut");
        } else {
            configure.insert(configure.end(), {"--shortcut-name", shortcut});
        }
        const auto configured = RunProcess(configure);
        ASSERT_EQ(configured.exitCode, 0) << configured.err;
        std::vector<std::string> command{launcher};
        command.insert(command.end(), options.begin(), options.end());
        launcher_ = SpawnProcess(command, {user_.Join("launcher.log"), {}});
    }

    Screenshot Shot(const std::string& name) {
        return Screenshot::Take(display_->Name(), user_.Join(name));
    }

    // The desktop before the launcher, as it stays. xcompmgr's first frame
    // comes a moment after it takes the selection and turns Xvfb's black root
    // into its grey ground (no root picture is set here); a shot before that
    // frame, on a busy machine, differed from every later one.
    Screenshot DesktopShot() {
        Screenshot shot = Shot("root.png");
        if (!Desktop().compositor) return shot;
        WaitUntil(10s, [&] {
            shot = Shot("root.png");
            return shot.Image().pixel(0, 0) != qRgb(0, 0, 0);
        });
        return shot;
    }

    // A control's rectangle on the screen.
    QRect OnScreen(const char* name) const {
        const FormObject& c = Control(name);
        return QRect(static_cast<int>(c.Int("Left")), static_cast<int>(c.Int("Top")),
                     static_cast<int>(c.Int("Width")), static_cast<int>(c.Int("Height")))
            .translated(window_.topLeft());
    }

    const FormObject& Control(const char* name) const {
        const FormObject* control = form_.Child(name);
        if (!control) throw std::runtime_error(std::string("the form has no ") + name);
        return *control;
    }

    // How many columns of the total bar's groove show something other than the
    // empty groove, along a row below the decoration's glass.
    int FilledColumns(const Screenshot& shot) const {
        const QRect bar = OnScreen("total_progress");
        const int row = bar.height() - 6;
        const QRgb empty = groove_.pixel(groove_.width() / 2, row);
        int filled = 0;
        for (int x = 6; x < bar.width() - 6; ++x) {
            if (ColourDistance(shot.Image().pixel(bar.left() + x, bar.top() + row), empty) > 40) {
                ++filled;
            }
        }
        return filled;
    }

    int GrooveColumns() const {
        return static_cast<int>(Control("total_progress").Int("Width")) - 12;
    }

    // The groove's last column shows the empty groove exactly (its pictures are
    // opaque): the window is up and the bar not yet full.
    bool GrooveEndEmpty(const Screenshot& shot) const {
        const QRect bar = OnScreen("total_progress");
        const int row = bar.height() - 6;
        const QRgb empty = groove_.pixel(groove_.width() / 2, row);
        return ColourDistance(shot.Image().pixel(bar.left() + bar.width() - 7, bar.top() + row),
                              empty) <= 8;
    }

    // Pixels of the status line near its font's colour: the strokes of its text.
    int StatusTextPixels(const Screenshot& shot) const {
        const FormObject& label = Control("lblStatus");
        const int colour = static_cast<int>(label.Int("Font.Color"));  // $00BBGGRR
        const QRgb font = qRgb(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
        const QRect area = OnScreen("lblStatus");
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (ColourDistance(shot.Image().pixel(x, y), font) <= 24) ++count;
            }
        }
        return count;
    }

    static bool SameArea(const Screenshot& a, const Screenshot& b, const QRect& area) {
        return a.Image().copy(area) == b.Image().copy(area);
    }

    std::string Log() { return ReadText(user_.Join("launcher.log")); }

    TempDir user_{"korv-user-"}, source_{"korv-src-"}, published_{"korv-srv-"},
        client_{"korv-client-"};
    std::string mark_ = user_.Join("game-started");
    const std::string shots_ = std::string(KORV_BINARY_DIR) + "/screenshots";
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    std::unique_ptr<XvfbDisplay> display_;
    std::shared_ptr<std::atomic<bool>> shotTaken_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<FaultServer> server_;
    FormObject form_;
    QImage groove_;
    QRect window_;
    pid_t launcher_ = -1;
};

TEST_F(LauncherUnderXvfbTest, UpdatesSeeThroughWithGrowingBarThenStartsTheGame) {
    ASSERT_NO_FATAL_FAILURE(PublishAndServe());
    const Screenshot root = DesktopShot();
    ASSERT_NO_FATAL_FAILURE(StartLauncher());

    // A shot while the bar is part filled: the download is under way.
    std::optional<Screenshot> downloading;
    int filledWhileDownloading = 0;
    bool grooveEndEmpty = false;
    const bool ended = !WaitUntil(60s, [&] {
        const auto window = FindWindow(display_->Name(), form_.Text("Caption"));
        if (!window) return false;
        window_ = *window;
        Screenshot shot = Shot("downloading.png");
        filledWhileDownloading = FilledColumns(shot);
        grooveEndEmpty = GrooveEndEmpty(shot);
        if (grooveEndEmpty && filledWhileDownloading > 0) downloading = std::move(shot);
        return downloading || client_.Exists(kStateFile);
    });
    ASSERT_TRUE(downloading) << (ended ? "no shot within 60 s" : "the job ended before a shot")
                             << " caught the bar part filled; the last: " << filledWhileDownloading
                             << " columns filled, the groove's end "
                             << (grooveEndEmpty ? "empty" : "not empty") << ", in "
                             << user_.Join("downloading.png") << "\n"
                             << Log();
    fs::copy_file(downloading->Path(), shots_ + "/launcher-downloading.png",
                  fs::copy_options::overwrite_existing);
    shotTaken_->store(true);

    // The window, of the form's size, centred on the screen (to a pixel's rounding).
    EXPECT_EQ(window_.size(), QSize(static_cast<int>(form_.Int("ClientWidth")),
                                    static_cast<int>(form_.Int("ClientHeight"))));
    const QSize screen = root.Image().size();
    EXPECT_NEAR(window_.left(), (screen.width() - window_.width()) / 2, 1);
    EXPECT_NEAR(window_.top(), (screen.height() - window_.height()) / 2, 1);

    // The job ends when data.dat is written; then Start changes from its
    // disabled picture.
    const QRect start = OnScreen("StartBtn");
    std::optional<Screenshot> done;
    ASSERT_TRUE(WaitUntil(60s,
                          [&] {
                              if (!client_.Exists(kStateFile)) return false;
                              Screenshot shot = Shot("done.png");
                              if (!SameArea(shot, *downloading, start)) done = std::move(shot);
                              return done.has_value();
                          }))
        << "Start did not change its look after the job\n"
        << Log();
    fs::copy_file(done->Path(), shots_ + "/launcher-done.png",
                  fs::copy_options::overwrite_existing);
    std::cout << "screenshots: " << shots_ << "/launcher-downloading.png and " << shots_
              << "/launcher-done.png\n";

    // Outside the backdrop's silhouette the root window shows, also inside the
    // window's rectangle; inside, the window does.
    const QPoint corner = window_.bottomLeft() + QPoint(2, -1);
    for (const QPoint outside : {QPoint(5, 5), corner}) {
        EXPECT_EQ(done->Image().pixel(outside), root.Image().pixel(outside))
            << "at " << outside.x() << "," << outside.y();
    }
    const QRect bar = OnScreen("total_progress");
    EXPECT_NE(done->Image().copy(bar), root.Image().copy(bar));

    const int filledAtEnd = FilledColumns(*done);
    EXPECT_GT(filledAtEnd, filledWhileDownloading);
    EXPECT_GE(filledAtEnd, GrooveColumns() * 9 / 10) << "the total bar is not full at the end";
    EXPECT_GE(StatusTextPixels(*done), 20) << "the status line is empty";

    const QPoint press = start.center();
    const auto clicked = RunProcess({"xdotool", "mousemove", std::to_string(press.x()),
                                     std::to_string(press.y()), "click", "1"});
    ASSERT_EQ(clicked.exitCode, 0) << clicked.err;
    int status = 0;
    ASSERT_TRUE(WaitProcess(launcher_, 30s, status)) << "the launcher did not end\n" << Log();
    launcher_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << Log();
    EXPECT_TRUE(WaitUntil(10s, [&] { return fs::exists(mark_); })) << "the game did not run";
}

struct DesktopCase {
    const char* name;
    DesktopSetup setup;
};

const DesktopCase kOpenbox{"openbox", {.compositor = true, .windowManager = true}};

// The launcher on a desktop, its job ended and its windows at rest.
class LauncherAtRestTest : public LauncherUnderXvfbTest {
  protected:
    explicit LauncherAtRestTest(DesktopSetup desktop) : desktop_(desktop) {}
    DesktopSetup Desktop() const override { return desktop_; }

    // The launcher with its job ended on a small client, its windows found
    // (the backdrop and the foreground it owns) and the screen at rest.
    void StartAtRest(const std::string& shortcut = {}) {
        source_.WriteFile("bin/game", "#!/bin/sh\n");
        const auto published = RunProcess(
            {KORV_PACKSMITH, "publish", source_.Path(), published_.Path(), "--timestamp", "20"});
        ASSERT_EQ(published.exitCode, 0) << published.err;
        server_ = std::make_unique<FaultServer>(TreeHandler(LoadTree(published_.Path())));
        root_ = DesktopShot().Image();
        ASSERT_NO_FATAL_FAILURE(StartLauncher(shortcut));
        ASSERT_TRUE(WaitUntil(60s, [&] { return client_.Exists(kStateFile) && FindPair(); }))
            << "no window or the job did not end\n"
            << Log();
        window_ = foreground_.rect;
        std::optional<QImage> last;
        ASSERT_TRUE(WaitUntil(30s, [&] {
            QImage now = Shot("rest.png").Image().copy(window_);
            const bool same = last && *last == now;
            last = std::move(now);
            return same;
        })) << "the window never came to rest";
    }

    // The backdrop and the foreground, once both are mapped.
    bool FindPair() {
        const auto pair = FindWindowPair(display_->Name(), form_.Text("Caption"));
        if (!pair) return false;
        backdrop_ = pair->backdrop;
        foreground_ = pair->foreground;
        return true;
    }

    // Presses at grip (window coordinates), moves the pointer steps times by
    // step, pausing between steps as a hand would, and lets go.
    void Drag(QPoint grip, QPoint step, int steps) {
        const QPoint at = window_.topLeft() + grip;
        std::vector<std::string> argv{
            "xdotool",   "mousemove", std::to_string(at.x()), std::to_string(at.y()),
            "mousedown", "1"};
        for (int i = 0; i < steps; ++i) {
            for (const std::string& word :
                 {std::string("sleep"), std::string("0.1"), std::string("mousemove_relative"),
                  std::string("--"), std::to_string(step.x()), std::to_string(step.y())}) {
                argv.push_back(word);
            }
        }
        for (const char* word : {"sleep", "0.1", "mouseup", "1"}) argv.push_back(word);
        const auto dragged = RunProcess(argv);
        ASSERT_EQ(dragged.exitCode, 0) << dragged.err;
    }

    // The backdrop's silhouette as the desktop shows it: where its picture's
    // alpha reaches the threshold.
    bool InSilhouette(QPoint windowPos) const {
        const int alpha = qAlpha(background_.pixel(windowPos));
        return alpha >= (Desktop().compositor ? 1 : 128);
    }

    const DesktopSetup desktop_;
    QImage root_;
    QImage background_{
        QString::fromStdString(std::string(KORV_SOURCE_DIR) + "/skin/pack/background.png")};
    ClientWindow backdrop_{}, foreground_{};
};

class LauncherOnDesktopTest : public LauncherAtRestTest,
                              public ::testing::WithParamInterface<DesktopCase> {
  protected:
    LauncherOnDesktopTest() : LauncherAtRestTest(GetParam().setup) {}
};

TEST_P(LauncherOnDesktopTest, DraggedInStepsFromEitherWindowBothMoveAsOne) {
    ASSERT_NO_FATAL_FAILURE(StartAtRest());
    const QImage before = Shot("before-drag.png").Image();
    const QPoint origin = window_.topLeft();
    const QRect status = OnScreen("lblStatus").translated(-window_.topLeft());
    struct Case {
        const char* from;
        QPoint grip;
        QPoint step;
        int steps;
    };
    // The sky above the castle: the backdrop's own, no control of the foreground.
    const Case cases[] = {
        {"the status line", status.topLeft() + QPoint(20, status.height() / 2), QPoint(20, 0), 5},
        {"the backdrop", QPoint(300, 120), QPoint(-15, 10), 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        ASSERT_TRUE(InSilhouette(c.grip));
        const QPoint expected = window_.topLeft() + c.step * c.steps;
        ASSERT_NO_FATAL_FAILURE(Drag(c.grip, c.step, c.steps));
        const bool together = WaitUntil(10s, [&] {
            return FindPair() && backdrop_.rect.topLeft() == expected &&
                   foreground_.rect.topLeft() == expected;
        });
        EXPECT_TRUE(together) << "expected both at " << expected.x() << "," << expected.y()
                              << "; the backdrop is at " << backdrop_.rect.x() << ","
                              << backdrop_.rect.y() << ", the foreground at "
                              << foreground_.rect.x() << "," << foreground_.rect.y();
        if (!together) return;
        // The foreground stays above the backdrop: its controls show as before.
        window_ = foreground_.rect;
        std::optional<Screenshot> moved;
        for (const char* control : {"StartBtn", "lblStatus", "total_progress"}) {
            const QRect now = OnScreen(control);
            const QRect then = now.translated(origin - window_.topLeft());
            EXPECT_TRUE(WaitUntil(10s,
                                  [&] {
                                      moved = Shot("dragged.png");
                                      return moved->Image().copy(now) == before.copy(then);
                                  }))
                << control << " is hidden or changed after the drag; see " << moved->Path();
        }
    }
}

TEST_P(LauncherOnDesktopTest, TheForegroundHasNoTaskbarOrPagerEntryOfItsOwn) {
    ASSERT_NO_FATAL_FAILURE(StartAtRest());
    const std::string state = WindowProperties(display_->Name(), foreground_.id, {"_NET_WM_STATE"});
    EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
    EXPECT_NE(state.find("_NET_WM_STATE_SKIP_PAGER"), std::string::npos) << state;
    // The backdrop is the launcher's one entry.
    const std::string own = WindowProperties(display_->Name(), backdrop_.id, {"_NET_WM_STATE"});
    EXPECT_EQ(own.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << own;
}

// The player's speed limit goes on with the shortcut: its next start from
// there has it too.
TEST_F(LauncherUnderXvfbTest, TheShortcutCarriesTheSpeedLimitOption) {
    source_.WriteFile("bin/game", "#!/bin/sh\n");
    const auto published = RunProcess(
        {KORV_PACKSMITH, "publish", source_.Path(), published_.Path(), "--timestamp", "20"});
    ASSERT_EQ(published.exitCode, 0) << published.err;
    server_ = std::make_unique<FaultServer>(TreeHandler(LoadTree(published_.Path())));
    ASSERT_NO_FATAL_FAILURE(StartLauncher("Korvessa", {"--limit-rate=2048K"}));
    const std::string entry =
        user_.Join("data/applications/" + DesktopId(client_.Path() + "/") + ".desktop");
    std::string text;
    ASSERT_TRUE(WaitUntil(60s,
                          [&] {
                              text = ReadText(entry);
                              return !text.empty();
                          }))
        << "no " << entry << "\n"
        << Log();
    EXPECT_NE(
        text.find("\nExec=\"" + client_.Join("korvessa-launcher") + "\" \"--limit-rate\" \"2M\"\n"),
        std::string::npos)
        << text;
}

TEST_P(LauncherOnDesktopTest, TheWindowsBelongToTheirClientFoldersMenuEntry) {
    ASSERT_NO_FATAL_FAILURE(StartAtRest("Korvessa"));
    // One entry of the client folder's own name; its StartupWMClass is both
    // windows' WM_CLASS instance.
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(user_.Join("data/applications"))) {
        entries.push_back(e.path().filename().string());
    }
    ASSERT_EQ(entries.size(), 1u);
    const std::string id = entries[0].substr(0, entries[0].size() - std::string(".desktop").size());
    EXPECT_EQ(entries[0], id + ".desktop");
    EXPECT_EQ(id.rfind("korvessa-launcher-", 0), 0u) << id;
    EXPECT_NE(ReadText(user_.Join("data/applications/" + entries[0]))
                  .find("\nStartupWMClass=" + id + "\n"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(user_.Join("data/icons/hicolor/256x256/apps/" + id + ".png")));
    for (const ClientWindow* w : {&backdrop_, &foreground_}) {
        const std::string wmClass = WindowProperties(display_->Name(), w->id, {"WM_CLASS"});
        EXPECT_NE(wmClass.find("= \"" + id + "\", "), std::string::npos) << wmClass;
    }
}

TEST_P(LauncherOnDesktopTest, OutsideTheBackdropsSilhouetteTheDesktopShows) {
    ASSERT_NO_FATAL_FAILURE(StartAtRest());
    const Screenshot shot = Shot("silhouette.png");
    fs::copy_file(shot.Path(), shots_ + "/launcher-" + GetParam().name + ".png",
                  fs::copy_options::overwrite_existing);
    int differing = 0;
    QPoint first;
    for (int y = 0; y < window_.height(); ++y) {
        for (int x = 0; x < window_.width(); ++x) {
            if (InSilhouette({x, y})) continue;
            const QPoint at = window_.topLeft() + QPoint(x, y);
            if (shot.Image().pixel(at) != root_.pixel(at)) {
                if (differing++ == 0) first = QPoint(x, y);
            }
        }
    }
    EXPECT_EQ(differing, 0)
        << "pixels outside the silhouette differ from the desktop, the first at " << first.x()
        << "," << first.y() << " of the window; see " << shot.Path();
}

void PrintTo(const DesktopCase& c, std::ostream* os) {
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, LauncherOnDesktopTest,
    ::testing::Values(kOpenbox, DesktopCase{"bare", {.compositor = false, .windowManager = false}}),
    [](const auto& info) { return std::string(info.param.name); });

// A close request from the window manager, to the window named by the parameter.
class LauncherCloseRequestTest : public LauncherAtRestTest,
                                 public ::testing::WithParamInterface<const char*> {
  protected:
    LauncherCloseRequestTest() : LauncherAtRestTest(kOpenbox.setup) {}
};

TEST_P(LauncherCloseRequestTest, AltF4OnEitherWindowEndsTheLauncherAsTheCloseButtonDoes) {
    ASSERT_NO_FATAL_FAILURE(StartAtRest());
    const ClientWindow& target = std::string(GetParam()) == "foreground" ? foreground_ : backdrop_;
    const auto closed =
        RunProcess({"xdotool", "windowactivate", "--sync", target.id, "key", "alt+F4"});
    ASSERT_EQ(closed.exitCode, 0) << closed.err;
    int status = 0;
    ASSERT_TRUE(WaitProcess(launcher_, 30s, status))
        << "the launcher did not end; its windows: "
        << ClientWindows(display_->Name(), form_.Text("Caption")).size() << "\n"
        << Log();
    launcher_ = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << Log();
}

INSTANTIATE_TEST_SUITE_P(Windows, LauncherCloseRequestTest,
                         ::testing::Values("foreground", "backdrop"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace korv::test
