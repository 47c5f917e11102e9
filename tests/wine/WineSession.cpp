#include "tests/wine/WineSession.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/support/Subprocess.h"

namespace korv::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Held while one test program makes a prefix; the others wait.
class FileLock {
  public:
    explicit FileLock(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) {
            throw std::runtime_error("cannot lock " + path);
        }
    }
    ~FileLock() { ::close(fd_); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    int fd_;
};

void Check(const ProcessResult& r, const std::string& what) {
    if (r.exitCode != 0) {
        throw std::runtime_error(what + " failed (" + std::to_string(r.exitCode) + "):\n" + r.out +
                                 r.err);
    }
}

}  // namespace

WinePrefix::WinePrefix(const WinePrefixKind& kind)
    : root_(std::string(KORV_BINARY_DIR) + "/wine-launcher/" + kind.name),
      path_(root_ + "/prefix"),
      home_(root_ + "/home") {
    fs::create_directories(root_);
    FileLock lock(root_ + ".lock");
    if (!fs::exists(root_ + "/ready")) Make(kind);
}

std::vector<std::string> WinePrefix::Env(const std::string& display) const {
    std::vector<std::string> env{"env"};
    if (display.empty()) {
        env.insert(env.end(), {"-u", "DISPLAY"});
    } else {
        env.push_back("DISPLAY=" + display);
    }
    // No Mono or Gecko install dialog, and no menu entries or .desktop files
    // from Wine's menu builder; whatever Wine keeps for a user stays in home.
    env.insert(env.end(),
               {"WINEPREFIX=" + path_, "HOME=" + home_, "XDG_CONFIG_HOME=" + home_ + "/.config",
                "XDG_DATA_HOME=" + home_ + "/.local/share", "WINEDEBUG=-all",
                "WINEDLLOVERRIDES=mscoree,mshtml=,winemenubuilder.exe=d"});
    return env;
}

void WinePrefix::Make(const WinePrefixKind& kind) const {
    // A prefix an interrupted run left half made is made again.
    fs::remove_all(path_);
    fs::remove_all(home_);
    // Wine links the user's desktop folder to $HOME/Desktop when that exists.
    fs::create_directories(home_ + "/Desktop");
    const std::vector<std::string> env = Env({});
    auto run = [&](std::vector<std::string> command, const std::string& what) {
        std::vector<std::string> argv = env;
        argv.insert(argv.end(), command.begin(), command.end());
        Check(RunProcess(argv, 3min), what);
    };
    run({"wineboot", "-i"}, "wineboot");
    if (kind.logPixels != 0) {
        run({"wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t",
             "REG_DWORD", "/d", std::to_string(kind.logPixels), "/f"},
            "reg add LogPixels");
    }
    // The server writes the registry to the prefix as it ends.
    run({"wineserver", "-w"}, "wineserver -w");
    std::ofstream(root_ + "/ready") << "made\n";
}

WineSession::WineSession(const WinePrefixKind& kind, int width, int height, DesktopSetup desktop)
    : prefix_(kind), display_(std::make_unique<XvfbDisplay>(width, height, desktop)) {}

WineSession::~WineSession() {
    EndWine();
    display_.reset();
}

void WineSession::EndWine() const {
    for (const char* option : {"-k", "-w"}) {
        std::vector<std::string> argv = prefix_.Env(display_->Name());
        argv.insert(argv.end(), {"wineserver", option});
        try {
            RunProcess(argv, 30s);
        } catch (const std::exception&) {
            // Best effort in a destructor: the next session's first program
            // fails on its own when Wine is stuck.
        }
    }
}

std::vector<std::string> WineSession::Command(const std::string& program,
                                              const std::vector<std::string>& args) const {
    std::vector<std::string> argv = prefix_.Env(display_->Name());
    argv.insert(argv.end(), {"wine", program});
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

pid_t WineSession::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::string& log) const {
    return SpawnProcess(Command(program, args), {log, {}});
}

}  // namespace korv::test
