// The launcher's bundle for players: published as a client folder's top and
// started on a virtual X display with no library or plugin path set, it must
// take every Qt library and plugin, and every library it bundles, from itself.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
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
    for (const auto& entry : fs::recursive_directory_iterator(folder + "/lib/plugins")) {
        if (entry.is_regular_file()) plugins.push_back(entry.path());
    }
    return plugins;
}

TEST(BundleTest, HoldsTheLauncherQtAndItsPluginsButNoSystemLibrary) {
    for (const char* file :
         {"korvessa-launcher", "qt.conf", "lib/libQt6Core.so.6", "lib/libQt6Gui.so.6",
          "lib/libQt6Widgets.so.6", "lib/libQt6XcbQpa.so.6", "lib/plugins/platforms/libqxcb.so",
          "lib/plugins/imageformats/libqjpeg.so", "lib/licenses/korvessa-launcher"}) {
        EXPECT_TRUE(fs::is_regular_file(kBundle + "/" + file)) << file;
    }
    const auto rules = SystemLibraryRules();
    ASSERT_TRUE(IsSystemLibrary("libc.so.6", rules));
    ASSERT_FALSE(IsSystemLibrary("libQt6Core.so.6", rules));
    for (const auto& entry : fs::directory_iterator(kBundle + "/lib")) {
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
        if (fs::exists(kBundle + "/lib/" + name) || name.rfind("libQt6", 0) == 0) {
            ++bundled;
            EXPECT_TRUE(Inside(path, kBundle + "/lib")) << name << ": " << path;
        }
    }
    EXPECT_GE(bundled, 10);
    const std::vector<std::string> plugins = BundledPlugins(kBundle);
    ASSERT_GE(plugins.size(), 4u);
    for (const std::string& plugin : plugins) {
        for (const auto& [name, path] : Ldd(plugin)) {
            EXPECT_NE(path, "not found") << name << " of " << plugin;
            if (name.rfind("libQt6", 0) == 0) {
                EXPECT_TRUE(Inside(path, kBundle + "/lib"))
                    << name << " of " << plugin << ": " << path;
            }
        }
    }
}

// The operator's way: the bundle dropped into a client folder, the launcher
// configured, the folder published; the launcher started there checks the
// folder against the server (every file, libraries included, up to date) while
// its window shows, and what it has mapped is then read from /proc.
TEST(BundleTest, RunningLauncherMapsQtOnlyFromTheBundle) {
    const std::string missing = XvfbDisplay::Missing();
    if (!missing.empty()) {
        GTEST_SKIP() << missing << " is not installed (scripts/install-deps installs it)";
    }
    TempDir client("korv-bundled-"), published("korv-bundled-srv-"), user("korv-user-");
    fs::copy(kBundle, client.Path(), fs::copy_options::recursive);
    const std::string launcher = client.Join("korvessa-launcher");
    // The server answers once the tree is published, which comes after the
    // launcher is configured: configuring changes the launcher's bytes.
    FaultServer server;
    const ProcessResult configured =
        RunProcess({KORV_PACKSMITH, "configure", launcher, "--address", server.BaseUrl(),
                    "--game-exe", "game", "--no-shortcut"});
    ASSERT_EQ(configured.exitCode, 0) << configured.err;
    const ProcessResult publish =
        RunProcess({KORV_PACKSMITH, "publish", client.Path(), published.Path(), "--self",
                    "korvessa-launcher", "--timestamp", "30"});
    ASSERT_EQ(publish.exitCode, 0) << publish.err;
    server.SetHandler(TreeHandler(LoadTree(published.Path())));

    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const char* name : {"LD_LIBRARY_PATH", "QT_PLUGIN_PATH", "QT_QPA_PLATFORM_PLUGIN_PATH",
                             "DBUS_SESSION_BUS_ADDRESS", "LD_PRELOAD"}) {
        env.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    }
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
        fs::create_directories(user.Join(name));
        fs::permissions(user.Join(name), fs::perms::owner_all);
        env.push_back(std::make_unique<ScopedEnv>(name, user.Join(name)));
    }
    env.push_back(std::make_unique<ScopedEnv>("QT_QPA_PLATFORM", "xcb"));
    XvfbDisplay display;
    env.push_back(std::make_unique<ScopedEnv>("DISPLAY", display.Name()));

    const pid_t pid = SpawnProcess({launcher}, {user.Join("launcher.log"), {}});
    // The job's last step writes the state file beside the game: the check
    // went through, the window has been up all along.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!client.Exists("data.dat") && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (WaitProcess(pid, 0ms, status))
            FAIL() << "the launcher ended: " << user.ReadFile("launcher.log");
        std::this_thread::sleep_for(100ms);
    }
    const std::set<std::string> mapped = MappedLibraries(pid);
    StopProcess(pid);
    EXPECT_TRUE(client.Exists("data.dat")) << user.ReadFile("launcher.log");

    const std::string canonical = fs::canonical(client.Path());
    EXPECT_TRUE(mapped.count(canonical + "/lib/plugins/platforms/libqxcb.so"))
        << "the xcb platform plugin was not loaded from the bundle";
    int qt = 0;
    for (const std::string& path : mapped) {
        if (IsQt(path)) {
            ++qt;
            EXPECT_TRUE(Inside(path, canonical)) << path << " is Qt from outside the bundle";
        }
        if (fs::exists(canonical + "/lib/" + Name(path))) {
            EXPECT_TRUE(Inside(path, canonical)) << path << " is bundled but came from outside";
        }
    }
    EXPECT_GE(qt, 5) << "fewer Qt libraries mapped than the launcher needs";
    // The launcher's own folder was its client folder: nothing it downloaded
    // replaced a bundled file (all were up to date).
    for (const std::string& plugin : BundledPlugins(client.Path())) {
        EXPECT_TRUE(SameBytes(plugin, kBundle + plugin.substr(client.Path().size()))) << plugin;
    }
}

}  // namespace
}  // namespace korv::test
