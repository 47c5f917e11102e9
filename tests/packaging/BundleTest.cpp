// The launcher's bundle for players: published as a client folder's top and
// started on a virtual X display with no library or plugin path set, it must
// take every Qt library and plugin, and every library it bundles, from its
// runtime folder, and keep doing so against what a spoofed server or the
// environment put in its way.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/packaging/Libraries.h"
#include "tests/packaging/Packaged.h"
#include "tests/support/FaultServer.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ServerTree.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"
#include "tests/support/XvfbDisplay.h"

namespace korv::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kBundle = KORV_BUNDLE_DIR;
const std::string kRuntime = kBundle + "/launcher-runtime";

std::string Name(const std::string& path) {
    return fs::path(path).filename();
}

bool Inside(const std::string& path, const std::string& folder) {
    return path.rfind(folder + "/", 0) == 0;
}

// Qt's libraries and its plugins, by their place in a Qt installation or the
// bundle.
bool IsQt(const std::string& path) {
    return Name(path).rfind("libQt6", 0) == 0 || path.find("/plugins/") != std::string::npos;
}

std::vector<std::string> BundledPlugins(const std::string& folder) {
    std::vector<std::string> plugins;
    for (const auto& entry :
         fs::recursive_directory_iterator(folder + "/launcher-runtime/plugins")) {
        if (entry.is_regular_file()) plugins.push_back(entry.path());
    }
    return plugins;
}

TEST(BundleTest, HoldsTheLauncherQtAndItsPluginsButNoSystemLibrary) {
    for (const char* file : {"libQt6Core.so.6", "libQt6Gui.so.6", "libQt6Widgets.so.6",
                             "libQt6XcbQpa.so.6", "plugins/platforms/libqxcb.so",
                             "plugins/imageformats/libqjpeg.so", "licenses/korvessa-launcher"}) {
        EXPECT_TRUE(fs::is_regular_file(kRuntime + "/" + file)) << file;
    }
    // The launcher and its runtime folder, nothing else at the top: Qt's
    // configuration is inside the launcher.
    std::set<std::string> top;
    for (const auto& entry : fs::directory_iterator(kBundle)) top.insert(entry.path().filename());
    EXPECT_EQ(top, (std::set<std::string>{"korvessa-launcher", "launcher-runtime"}));
    const ProcessResult runpath =
        RunProcess({"patchelf", "--print-rpath", kBundle + "/korvessa-launcher"});
    EXPECT_EQ(runpath.out, "$ORIGIN/launcher-runtime:$ORIGIN/lib\n");
    EXPECT_NE(RunProcess({"grep", "-c", "Plugins = launcher-runtime/plugins",
                          kBundle + "/korvessa-launcher"})
                  .out,
              "0\n");
    // The launcher outside the bundle keeps Qt's own paths.
    EXPECT_EQ(RunProcess({"grep", "-c", "Plugins = launcher-runtime/plugins", KORV_LAUNCHER}).out,
              "0\n");
    const auto rules = SystemLibraryRules();
    ASSERT_TRUE(IsSystemLibrary("libc.so.6", rules));
    ASSERT_FALSE(IsSystemLibrary("libQt6Core.so.6", rules));
    for (const auto& entry : fs::directory_iterator(kRuntime)) {
        if (!entry.is_regular_file()) continue;
        EXPECT_FALSE(IsSystemLibrary(entry.path().filename(), rules))
            << entry.path() << " is the system's to provide";
    }
    // The skin survived stripping and the new run path.
    ExpectSameResources(kBundle + "/korvessa-launcher", KORV_LAUNCHER);
}

// As the dynamic loader resolves them with no LD_LIBRARY_PATH: the launcher
// finds every library the bundle holds in it, and each plugin finds Qt there.
// (A plugin alone may reach a bundled library through a system one, which
// finds the system's copy; in the launcher the bundled copy is loaded first.)
TEST(BundleTest, LoaderResolvesBundledLibrariesInTheBundle) {
    ScopedEnv noLibraryPath("LD_LIBRARY_PATH", std::nullopt);
    const std::string launcher = kBundle + "/korvessa-launcher";
    int bundled = 0;
    for (const auto& [name, path] : Ldd(launcher)) {
        EXPECT_NE(path, "not found") << name;
        if (fs::exists(kRuntime + "/" + name) || name.rfind("libQt6", 0) == 0) {
            ++bundled;
            EXPECT_TRUE(Inside(path, kRuntime)) << name << ": " << path;
        }
    }
    EXPECT_GE(bundled, 10);
    const std::vector<std::string> plugins = BundledPlugins(kBundle);
    ASSERT_GE(plugins.size(), 4u);
    for (const std::string& plugin : plugins) {
        for (const auto& [name, path] : Ldd(plugin)) {
            EXPECT_NE(path, "not found") << name << " of " << plugin;
            if (name.rfind("libQt6", 0) == 0) {
                EXPECT_TRUE(Inside(path, kRuntime)) << name << " of " << plugin << ": " << path;
            }
        }
    }
}

// A client folder made from the bundle, its launcher configured for a server on
// 127.0.0.1 and started on a virtual display with a clean environment.
class BundledClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string missing = XvfbDisplay::Missing();
        if (!missing.empty()) {
            GTEST_SKIP() << missing << " is not installed (scripts/install-deps installs it)";
        }
        fs::copy(kBundle, client_.Path(), fs::copy_options::recursive);
        // Configuring changes the launcher's bytes: it comes before publishing.
        const ProcessResult configured =
            RunProcess({KORV_PACKSMITH, "configure", Launcher(), "--address", server_.BaseUrl(),
                        "--game-exe", "game", "--no-shortcut"});
        ASSERT_EQ(configured.exitCode, 0) << configured.err;
        for (const char* name : {"LD_LIBRARY_PATH", "QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH",
                                 "DBUS_SESSION_BUS_ADDRESS", "LD_PRELOAD"}) {
            env_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
        }
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
            fs::create_directories(user_.Join(name));
            fs::permissions(user_.Join(name), fs::perms::owner_all);
            env_.push_back(std::make_unique<ScopedEnv>(name, user_.Join(name)));
        }
        env_.push_back(std::make_unique<ScopedEnv>("QT_QPA_PLATFORM", "xcb"));
        display_ = std::make_unique<XvfbDisplay>();
        env_.push_back(std::make_unique<ScopedEnv>("DISPLAY", display_->Name()));
    }

    std::string Launcher() const { return client_.Join("korvessa-launcher"); }

    // What packsmith publishes of folder, the launcher as its "self" entry.
    ServerTree Published(const std::string& folder, const std::string& timestamp) {
        published_.push_back(std::make_unique<TempDir>("korv-bundled-srv-"));
        const ProcessResult publish =
            RunProcess({KORV_PACKSMITH, "publish", folder, published_.back()->Path(), "--self",
                        "korvessa-launcher", "--timestamp", timestamp});
        EXPECT_EQ(publish.exitCode, 0) << publish.err;
        return LoadTree(published_.back()->Path());
    }

    void Serve(const ServerTree& tree) { server_.SetHandler(TreeHandler(tree)); }

    pid_t Start() {
        log_ = user_.Join("launcher" + std::to_string(++starts_) + ".log");
        return SpawnProcess({Launcher()}, {log_, {}});
    }

    std::string Log() const {
        std::ifstream in(log_);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Polls done for up to a minute while the launcher runs.
    ::testing::AssertionResult WaitUntil(pid_t pid, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done()) {
            int status = 0;
            if (WaitProcess(pid, 0ms, status)) {
                return ::testing::AssertionFailure() << "the launcher ended: " << Log();
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return ::testing::AssertionFailure() << "timed out: " << Log();
            }
            std::this_thread::sleep_for(100ms);
        }
        return ::testing::AssertionSuccess();
    }

    // The job's last step writes the state file: the check went through while
    // the window was up. It is removed first, so that a newer manifest than
    // none writes it again.
    ::testing::AssertionResult RunUntilChecked(pid_t pid) {
        return WaitUntil(pid, [&] { return client_.Exists("data.dat"); });
    }

    std::string Canonical() const { return fs::canonical(client_.Path()); }

    // Mapped while the window is up: the platform plugin is in.
    std::set<std::string> MappedOnceUp(pid_t pid) {
        std::set<std::string> mapped;
        EXPECT_TRUE(WaitUntil(pid, [&] {
            try {
                mapped = MappedLibraries(pid);
            } catch (const std::runtime_error&) {
                return false;  // it has ended: WaitUntil says so
            }
            for (const std::string& path : mapped) {
                if (Name(path) == "libqxcb.so") return true;
            }
            return false;
        }));
        return mapped;
    }

    TempDir client_{"korv-bundled-"};
    TempDir user_{"korv-user-"};
    FaultServer server_;
    std::vector<std::unique_ptr<TempDir>> published_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    std::unique_ptr<XvfbDisplay> display_;
    std::string log_;
    int starts_ = 0;
};

// The operator's way: the bundle dropped into a client folder, the launcher
// configured, the folder published; the launcher started there checks the
// folder against the server (every file, libraries included, up to date) while
// its window shows, and what it has mapped is then read from /proc.
TEST_F(BundledClientTest, RunningLauncherMapsQtOnlyFromTheBundle) {
    Serve(Published(client_.Path(), "30"));
    const pid_t pid = Start();
    const bool checked = RunUntilChecked(pid);
    const std::set<std::string> mapped = MappedLibraries(pid);
    StopProcess(pid);
    ASSERT_TRUE(checked) << Log();

    const std::string canonical = Canonical();
    EXPECT_TRUE(mapped.count(canonical + "/launcher-runtime/plugins/platforms/libqxcb.so"))
        << "the xcb platform plugin was not loaded from the bundle";
    int qt = 0;
    for (const std::string& path : mapped) {
        if (IsQt(path)) {
            ++qt;
            EXPECT_TRUE(Inside(path, canonical + "/launcher-runtime"))
                << path << " is Qt from outside the bundle";
        }
        if (fs::exists(canonical + "/launcher-runtime/" + Name(path))) {
            EXPECT_TRUE(Inside(path, canonical)) << path << " is bundled but came from outside";
        }
    }
    EXPECT_GE(qt, 5) << "fewer Qt libraries mapped than the launcher needs";
    // The launcher's own folder was its client folder: nothing it downloaded
    // replaced a bundled file (all were up to date).
    for (const std::string& plugin : BundledPlugins(client_.Path())) {
        EXPECT_TRUE(SameBytes(plugin, kBundle + plugin.substr(client_.Path().size()))) << plugin;
    }
}

// A spoofed server delivers a bundled library with an added dependency on a
// library of its own. The next start loads it (that is what the server could
// do); the honest server's next job, in normal mode, puts the library back and
// removes the planted one, and no start after that loads it.
TEST_F(BundledClientTest, APlantedLibraryIsLoadedByNoStartAfterTheNextHonestJob) {
    const ServerTree honest = Published(client_.Path(), "30");
    TempDir spoofedFolder("korv-spoofed-");
    fs::copy(client_.Path(), spoofedFolder.Path(), fs::copy_options::recursive);
    const std::string core = "launcher-runtime/libQt6Core.so.6";
    const std::string planted = "launcher-runtime/" + Name(KORV_PLANTED_LIBRARY);
    fs::copy_file(KORV_PLANTED_LIBRARY, spoofedFolder.Join(planted));
    const ProcessResult added = RunProcess(
        {"patchelf", "--add-needed", Name(KORV_PLANTED_LIBRARY), spoofedFolder.Join(core)});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    const std::string marker = user_.Join("planted-ran");
    env_.push_back(std::make_unique<ScopedEnv>("KORV_PLANTED_MARKER", marker));

    Serve(Published(spoofedFolder.Path(), "31"));
    pid_t pid = Start();
    bool ok = RunUntilChecked(pid);
    StopProcess(pid);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(client_.Exists(planted));
    ASSERT_FALSE(fs::exists(marker));

    // The first start after the spoofed job runs the planted code ...
    Serve(honest);
    pid = Start();
    ok = WaitUntil(pid, [&] {
        return !client_.Exists(planted) && SameBytes(client_.Join(core), kBundle + "/" + core);
    });
    StopProcess(pid);
    EXPECT_TRUE(fs::exists(marker)) << "the planted library did not run: the test shows nothing";
    ASSERT_TRUE(ok) << "the planted library outlived an honest job";

    // ... and none after the honest job.
    fs::remove(marker);
    pid = Start();
    const std::set<std::string> mapped = MappedOnceUp(pid);
    StopProcess(pid);
    EXPECT_FALSE(fs::exists(marker));
    for (const std::string& path : mapped) {
        EXPECT_NE(Name(path), Name(KORV_PLANTED_LIBRARY)) << path;
    }
}

// A hostile manifest naming Qt's configuration or a plugin folder is refused
// as a whole; a configuration that got to the top otherwise (the earlier
// launchers wrote one) is not read, and stray plugins at the top go with the
// next job. The launcher starts every time.
TEST_F(BundledClientTest, HostileQtConfigurationIsRefusedAndTheLauncherStillStarts) {
    const std::string hostile = "[Paths]\nPrefix = /nowhere\nPlugins = /nowhere\n";
    // packsmith publishes no such entry; a spoofed server writes its own.
    ServerTree spoofed = Published(client_.Path(), "31");
    const ServerTree added = BuildTree(
        {{"qt.conf", hostile}, {"platforms\\libqxcb.so", hostile}, {"readme.txt", hostile}});
    std::string entries;
    std::istringstream lines(added.manifest);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("<file ") != std::string::npos) entries += line + "\n";
    }
    spoofed.manifest.insert(spoofed.manifest.rfind("</files>"), entries);
    spoofed.streams.insert(added.streams.begin(), added.streams.end());
    Serve(spoofed);
    pid_t pid = Start();
    bool ok = WaitUntil(pid, [&] { return Log().find("keeps for itself") != std::string::npos; });
    const std::set<std::string> mapped = MappedOnceUp(pid);
    StopProcess(pid);
    EXPECT_TRUE(ok);
    const std::string xcb = Canonical() + "/launcher-runtime/plugins/platforms/libqxcb.so";
    EXPECT_TRUE(mapped.count(xcb));
    for (const char* path : {"qt.conf", "platforms", "readme.txt", "data.dat"}) {
        EXPECT_FALSE(client_.Exists(path)) << path;
    }

    Serve(Published(client_.Path(), "32"));
    for (const char* path : {"qt.conf", "qt6.conf", "platforms/libqxcb.so"}) {
        client_.WriteFile(path, hostile);
    }
    pid = Start();
    ok = RunUntilChecked(pid);
    const std::set<std::string> mappedThen = MappedOnceUp(pid);
    StopProcess(pid);
    ASSERT_TRUE(ok) << "the launcher did not start past a hostile qt.conf";
    EXPECT_TRUE(mappedThen.count(xcb));
    for (const char* path : {"qt.conf", "qt6.conf", "platforms"}) {
        EXPECT_FALSE(client_.Exists(path)) << path;
    }
}

// The folder as the earlier bundle left it (lib/, plugins in lib/plugins,
// qt.conf at the top) with the new launcher in place, as the self-update
// leaves it: the new launcher starts on the earlier runtime, its job brings the
// runtime folder and removes the earlier one, and the next start takes
// everything from the runtime folder.
TEST_F(BundledClientTest, UpdateFromTheEarlierBundleLayout) {
    Serve(Published(client_.Path(), "30"));
    fs::rename(client_.Join("launcher-runtime"), client_.Join("lib"));
    client_.WriteFile("qt.conf", "[Paths]\nPrefix = .\nPlugins = lib/plugins\n");

    pid_t pid = Start();
    bool ok = RunUntilChecked(pid);
    StopProcess(pid);
    ASSERT_TRUE(ok) << "the new launcher did not start on the earlier runtime";
    EXPECT_FALSE(client_.Exists("lib"));
    EXPECT_FALSE(client_.Exists("qt.conf"));
    for (const std::string& plugin : BundledPlugins(client_.Path())) {
        EXPECT_TRUE(SameBytes(plugin, kBundle + plugin.substr(client_.Path().size()))) << plugin;
    }

    fs::remove(client_.Join("data.dat"));
    pid = Start();
    ok = RunUntilChecked(pid);
    const std::set<std::string> mapped = MappedOnceUp(pid);
    StopProcess(pid);
    ASSERT_TRUE(ok);
    for (const std::string& path : mapped) {
        if (IsQt(path)) {
            EXPECT_TRUE(Inside(path, Canonical() + "/launcher-runtime")) << path;
        }
    }
}

// The loader reads LD_LIBRARY_PATH before main: a library under the client
// folder that it names is mapped at once. The launcher starts again without
// the variables, so it keeps none of it, and the game inherits neither.
TEST_F(BundledClientTest, SearchPathsIntoTheClientFolderAreDropped) {
    Serve(Published(client_.Path(), "30"));
    const std::string zlib = Ldd(kRuntime + "/libQt6Core.so.6").at("libz.so.1");
    client_.WriteFile("planted/placeholder", "");
    fs::copy_file(zlib, client_.Join("planted/libz.so.1"));
    fs::create_directories(client_.Join("plugins/platforms"));
    env_.push_back(
        std::make_unique<ScopedEnv>("LD_LIBRARY_PATH", "/nonexistent:" + client_.Join("planted")));
    env_.push_back(std::make_unique<ScopedEnv>("QT_PLUGIN_PATH", client_.Join("plugins")));

    const pid_t pid = Start();
    const bool ok = RunUntilChecked(pid);
    const std::set<std::string> mapped = MappedOnceUp(pid);
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ");
    const std::string environment{std::istreambuf_iterator<char>(in), {}};
    StopProcess(pid);
    ASSERT_TRUE(ok);
    for (const std::string& path : mapped) {
        EXPECT_FALSE(Inside(path, Canonical() + "/planted")) << path;
    }
    EXPECT_EQ(environment.find("LD_LIBRARY_PATH="), std::string::npos);
    EXPECT_EQ(environment.find("QT_PLUGIN_PATH="), std::string::npos);
}

}  // namespace
}  // namespace korv::test
