// The launcher replacing itself when something fails: a new copy that does not
// verify, a "self" path the update script must not see, the launcher or its
// update script killed part-way. At every moment a runnable launcher stays
// under the launcher's name (the old one untouched, or the new one complete and
// executable), and the next run against a healthy server ends up to date.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "Units/Bzip.h"
#include "Units/UpdateScript.h"
#include "platform/ReplacementFile.h"
#include "tests/support/SelfUpdateProbe.h"
#include "tests/support/ServerTree.h"
#include "tests/support/Subprocess.h"

namespace korv::test {
namespace {

enum class Fault {
    Reply,            // the server's answer for the new copy (Case::reply)
    RefusedPath,      // a "self" path the script must not see
    LauncherKilled,   // SIGKILL while the new copy is being written
    ScriptKilled,     // SIGKILL before each command of the update script
    LeftoverNewCopy,  // a ".new" copy of the "self" name, left by an earlier run
};

struct Case {
    const char* name;
    Fault fault;
    // The manifest's "self" path; "<outside>" stands for a folder outside the
    // client folder.
    std::string self = "Launcher";
    std::string running = "Launcher";
    // Fault::Reply: "corrupt" (a valid stream of other bytes), "digest" (the
    // manifest's digest is not the stream's), "cut", "404".
    std::string reply = {};
    // Part of the cause the launcher prints.
    std::string cause = {};
    // The message box it shows (caption: text), if any.
    std::string box = {};
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
    return out << c.name;
}

const Case kCases[] = {
    {"CorruptStream", Fault::Reply, "Launcher", "Launcher", "corrupt",
     "the new launcher Launcher does not match its digest", "Launcher: Hashes mismatch!"},
    {"ManifestDigestDiffers", Fault::Reply, "Launcher", "Launcher", "digest",
     "the new launcher Launcher does not match its digest", "Launcher: Hashes mismatch!"},
    {"CutStream", Fault::Reply, "Launcher", "Launcher", "cut",
     "/Launcher.bz2: Transferred a partial file"},
    {"NotFoundPage", Fault::Reply, "Launcher", "Launcher", "404",
     "not a bzip2 stream (BZ_Error -5) where Launcher was expected (HTTP 404 from ",
     "BZ_Error: -5: <html><body>not here</body></html>"},
    {"ParentFolder", Fault::RefusedPath, "..\\Launcher"},
    {"ParentFolderSlash", Fault::RefusedPath, "../Launcher"},
    {"Absolute", Fault::RefusedPath, "<outside>/Launcher"},
    {"Quote", Fault::RefusedPath, "Laun\"cher"},
    {"Percent", Fault::RefusedPath, "Launcher%20"},
    {"LineBreak", Fault::RefusedPath, "Launcher\nrm -rf ."},
    {"Tab", Fault::RefusedPath, "Laun\tcher"},
    {"Delete", Fault::RefusedPath,
     "Laun\x7f"
     "cher"},
    {"LauncherKilledWhileItsNewCopyArrives", Fault::LauncherKilled},
    {"ScriptKilledSameName", Fault::ScriptKilled},
    {"ScriptKilledOtherName", Fault::ScriptKilled, "New Launcher"},
    {"ScriptKilledShellCharacters", Fault::ScriptKilled, "-New `touch owned`; $(touch owned) &",
     "-it's $(touch owned)"},
    {"LeftoverNewCopyOfAnotherName", Fault::LeftoverNewCopy, "New Launcher"},
};

// Appended to the stand-in's bytes: another digest, still the same program.
const std::string kNewTail = "\nthe new launcher\n";
const std::string kForeign = "#!/bin/sh\necho foreign > foreign.txt\n";

struct FileState {
    ino_t inode = 0;
    mode_t mode = 0;
    timespec modified{};
    std::string content;
};

FileState StateOf(const TempDir& dir, const std::string& name) {
    struct stat st {};
    if (::stat(dir.Join(name).c_str(), &st) != 0) return {};
    return {st.st_ino, st.st_mode, st.st_mtim, dir.ReadFile(name)};
}

bool SameState(const FileState& a, const FileState& b) {
    return a.inode == b.inode && a.mode == b.mode && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec && a.content == b.content;
}

// Every name in the folder, subfolders and dot files included.
std::set<std::string> NamesIn(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.Path())) {
        names.insert(std::filesystem::relative(e.path(), dir.Path()).string());
    }
    return names;
}

// The folder's files with their modes and sizes, for failure messages.
std::string Listing(const TempDir& dir) {
    std::ostringstream out;
    for (const auto& name : NamesIn(dir)) {
        struct stat st {};
        ::lstat(dir.Join(name).c_str(), &st);
        out << std::oct << (st.st_mode & 0777) << std::dec << " " << st.st_size << " " << name
            << "\n";
    }
    return out.str();
}

// A line of steps.log: tool's command line, ending with path.
bool HasStep(const std::string& steps, const std::string& tool, const std::string& path) {
    std::istringstream lines(steps);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(tool + " ") && line.ends_with(" " + path)) return true;
    }
    return false;
}

bool UpToDate(const std::string& log) {
    return log.find("You may start the game") != std::string::npos ||
           log.find("All files are up to date") != std::string::npos;
}

// Stand-ins for mv, chmod and rm, found first in PATH by the update script:
// each notes its command line in steps.log, and the one numbered stop is never
// run: the script's shell is killed first. Each command the script runs changes
// one thing on disk in one system call (rename, chmod, unlink), so the folder
// at the stops is the folder at every moment of the script.
class StepTools {
  public:
    void StopBefore(int stop) {
        ::unlink(Log().c_str());
        ::unlink(Killed().c_str());
        const std::string log = ShellQuote(Log());
        for (const char* tool : {"mv", "chmod", "rm"}) {
            std::ostringstream s;
            s << "#!/bin/sh\n"
              << "echo \"" << tool << " $*\" >> " << log << "\n"
              << "if [ \"$(/usr/bin/wc -l < " << log << ")\" -ge " << stop
              << " ]; then\n"
              // Only the update script is killed: a shell that ran its last
              // command as this one leaves nothing to kill.
              << "  case \"$(/usr/bin/tr '\\0' ' ' < /proc/$PPID/cmdline)\" in\n"
              << "    '/bin/sh '*update.sh*) kill -KILL \"$PPID\" ;;\n"
              << "  esac\n"
              << "  : > " << ShellQuote(Killed()) << "\n"
              << "  exit 1\n"
              << "fi\n"
              << "exec /bin/" << tool << " \"$@\"\n";
            dir_.WriteFile(tool, s.str());
            std::filesystem::permissions(dir_.Join(tool), std::filesystem::perms::owner_all);
        }
    }
    std::vector<std::string> Environment() const {
        const char* path = std::getenv("PATH");
        return {"PATH=" + dir_.Path() + ":" + (path ? path : "/usr/bin:/bin")};
    }
    std::string Log() const { return dir_.Join("steps.log"); }
    std::string Killed() const { return dir_.Join("killed"); }
    bool WasKilled() const { return dir_.Exists("killed"); }
    std::string Steps() const { return dir_.Exists("steps.log") ? dir_.ReadFile("steps.log") : ""; }

  private:
    TempDir dir_;
};

class SelfUpdateFaults : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        const Case& c = GetParam();
        running_ = c.running;
        self_ = c.self;
        const std::string marker = "<outside>";
        if (self_.starts_with(marker)) self_ = outside_.Path() + self_.substr(marker.size());
        // A healthy server names a path the script may take.
        healthySelf_ = c.fault == Fault::RefusedPath ? running_ : self_;
        Install();
        healthy_ = BuildTree({ClientFile("data\\a.txt", "a")}, "10",
                             ClientFile(healthySelf_, newLauncher_));
    }

    void Install() {
        oldLauncher_ = InstallProbe(client_, running_);
        newLauncher_ = oldLauncher_ + kNewTail;
        before_ = StateOf(client_, running_);
    }

    void Clear() {
        for (const auto& e : std::filesystem::directory_iterator(client_.Path())) {
            std::filesystem::remove_all(e.path());
        }
    }

    std::string Log() const { return ContentOf(client_, "probe.log"); }

    std::vector<std::string> Targets() const {
        std::vector<std::string> t;
        for (const auto& r : server_.Requests()) t.push_back(r.method + " " + r.target);
        return t;
    }

    // What the launcher printed: its box (if any), the cause, then the status
    // line it ended with.
    void ExpectFailureOutput(const std::string& cause, const std::string& box) {
        std::vector<std::string> lines;
        std::istringstream log(Log());
        for (std::string line; std::getline(log, line);) lines.push_back(line);
        ASSERT_EQ(lines.size(), box.empty() ? 2u : 3u) << Log();
        EXPECT_EQ(lines.size() == 3 ? lines[0] : "", box);
        EXPECT_TRUE(lines[lines.size() - 2].starts_with("Could not update files: ")) << Log();
        EXPECT_NE(lines[lines.size() - 2].find(cause), std::string::npos) << Log();
        EXPECT_EQ(lines.back(), "Could not update files");
    }

    // After a failed run: the running launcher exactly as it was, nothing else
    // written, no script and nothing started.
    void ExpectLauncherUntouched(const std::set<std::string>& alsoAllowed = {}) {
        EXPECT_TRUE(SameState(StateOf(client_, running_), before_));
        EXPECT_TRUE(IsExecutable(client_.Join(running_)));
        std::set<std::string> expected = {running_, "probe.log"};
        expected.insert(alsoAllowed.begin(), alsoAllowed.end());
        EXPECT_EQ(NamesIn(client_), expected);
        EXPECT_TRUE(std::filesystem::is_empty(outside_.Path()));
        EXPECT_FALSE(client_.Exists("update.sh"));
        EXPECT_FALSE(client_.Exists("started.txt"));
    }

    // What the folder may hold while the script runs, wherever it stops.
    void ExpectARunnableLauncher() {
        const bool sameName = running_ == self_;
        const std::string atRunning = ContentOf(client_, running_);
        const std::string atSelf = ContentOf(client_, self_);
        const bool oldRunnable = atRunning == oldLauncher_ && IsExecutable(client_.Join(running_));
        const bool newRunnable = atSelf == newLauncher_ && IsExecutable(client_.Join(self_));
        EXPECT_TRUE(oldRunnable || newRunnable) << Listing(client_);
        if (sameName) {
            EXPECT_TRUE(atRunning == oldLauncher_ || atRunning == newLauncher_);
            const std::string atNew = ContentOf(client_, self_ + ".new");
            EXPECT_TRUE(atNew == newLauncher_ || atNew == "<missing>");
        } else {
            EXPECT_TRUE(atRunning == oldLauncher_ || atRunning == "<missing>");
            EXPECT_TRUE(atSelf == newLauncher_ || atSelf == "<missing>");
        }
        for (const auto& name : NamesIn(client_)) {
            EXPECT_FALSE(name.ends_with(kPartialSuffix)) << name;
            EXPECT_NE(name, "owned");
        }
    }

    // The player starts whichever launcher there is against a healthy server:
    // it replaces itself when it must, and then finds every file up to date.
    void ExpectHealthyRunRepairs() {
        server_.SetHandler(TreeHandler(healthy_));
        const std::string start = client_.Exists(running_) ? running_ : self_;
        EXPECT_EQ(RunProbe(client_, start, server_.BaseUrl()), 0) << Log();
        if (!UpToDate(Log())) {
            // It replaced itself; the script ends by starting the new copy and
            // removing itself.
            ASSERT_TRUE(WaitForRemoval(client_, "update.sh")) << Log();
            EXPECT_TRUE(WaitForFile(client_, "started.txt"));
            EXPECT_EQ(RunProbe(client_, healthySelf_, server_.BaseUrl()), 0) << Log();
        }
        EXPECT_TRUE(UpToDate(Log())) << Log();
        EXPECT_TRUE(ContentOf(client_, healthySelf_) == newLauncher_);
        EXPECT_TRUE(IsExecutable(client_.Join(healthySelf_)));
        EXPECT_EQ(client_.Exists(running_), running_ == healthySelf_);
        // A copy the engine did not write is left as it was, never started.
        EXPECT_EQ(ContentOf(client_, healthySelf_ + ".new"),
                  GetParam().fault == Fault::LeftoverNewCopy ? kForeign : "<missing>");
        EXPECT_FALSE(client_.Exists("foreign.txt"));
        EXPECT_EQ(ContentOf(client_, "data/a.txt"), "a");
        EXPECT_TRUE(client_.Exists("data.dat"));
        for (const auto& name : NamesIn(client_)) {
            EXPECT_FALSE(name.ends_with(kPartialSuffix)) << name;
            EXPECT_NE(name, "owned");
        }
        EXPECT_TRUE(std::filesystem::is_empty(outside_.Path()));
    }

    void ReplyFault(const Case& c) {
        ServerTree tree = healthy_;
        if (c.reply == "digest") {
            const auto at = tree.manifest.find("hash=\"") + 6;
            tree.manifest[at] = tree.manifest[at] == '0' ? '1' : '0';
        }
        const std::string stream = tree.streams.at(self_ + ".bz2");
        server_.SetHandler([tree, stream, c, self = self_, bytes = newLauncher_](const Request& r) {
            if (r.Path() != "/" + self + ".bz2") return TreeHandler(tree)(r);
            if (c.reply == "corrupt") {
                std::string other = bytes;
                other[other.size() / 2] ^= 0x20;
                std::string compressed;
                BzCompress(other, compressed);
                return Reply::Ok(compressed);
            }
            if (c.reply == "cut") return Reply::CutAfter(stream, stream.size() / 2);
            if (c.reply == "404") {
                return Reply::Status(404, "<html><body>not here</body></html>", "text/html");
            }
            return TreeHandler(tree)(r);
        });
        EXPECT_EQ(RunProbe(client_, running_, server_.BaseUrl()), 1) << Log();
        ExpectFailureOutput(c.cause, c.box);
        EXPECT_EQ(Targets(),
                  (std::vector<std::string>{"GET /files.xml", "GET /" + self_ + ".bz2"}));
        ExpectLauncherUntouched();
    }

    void RefusedPath() {
        server_.SetHandler(TreeHandler(
            BuildTree({ClientFile("data\\a.txt", "a")}, "10", ClientFile(self_, newLauncher_))));
        EXPECT_EQ(RunProbe(client_, running_, server_.BaseUrl()), 1) << Log();
        ExpectFailureOutput("files.xml names an unusable launcher path: ", "");
        // Refused before a byte of it is asked for.
        EXPECT_EQ(Targets(), (std::vector<std::string>{"GET /files.xml"}));
        ExpectLauncherUntouched();
    }

    void LauncherKilled() {
        const ServerTree tree = healthy_;
        const std::string stream = tree.streams.at(self_ + ".bz2");
        server_.SetHandler([tree, stream, self = self_](const Request& r) {
            if (r.Path() != "/" + self + ".bz2") return TreeHandler(tree)(r);
            const std::string head =
                Reply::Head(200, {{"Content-Length", std::to_string(stream.size())}});
            return Reply::Stall(head + stream.substr(0, stream.size() / 2));
        });
        const std::string part = self_ + ".new" + kPartialSuffix;
        const pid_t pid = SpawnProcess({client_.Join(running_), server_.BaseUrl()},
                                       {client_.Join("probe.log"), {}});
        const bool writing = WaitForFile(client_, part);
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_TRUE(WaitProcess(pid, std::chrono::seconds(30), status));
        ASSERT_TRUE(writing) << Log();
        EXPECT_TRUE(WIFSIGNALED(status));
        // A killed launcher cannot remove its temporary; the next run does.
        ExpectLauncherUntouched({part});
    }

    // One run whose script is killed before its command number stop; true
    // when the script ran to its end instead.
    bool RunScriptStoppedBefore(int stop) {
        StepTools tools;
        tools.StopBefore(stop);
        server_.SetHandler(TreeHandler(healthy_));
        EXPECT_EQ(RunProbe(client_, running_, server_.BaseUrl(), {}, tools.Environment()), 0)
            << Log();
        bool ended = false;
        for (int i = 0; i < 1200 && !ended; ++i) {
            ended = tools.WasKilled() || !client_.Exists("update.sh");
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(ended);
        SCOPED_TRACE("commands run: " + tools.Steps());
        ExpectARunnableLauncher();
        if (tools.WasKilled()) return false;
        // The run that was not stopped went through every command, so the
        // stops before were at the chmod and at the rename (or the removal of
        // the old name).
        const std::string steps = tools.Steps();
        const bool sameName = running_ == self_;
        EXPECT_TRUE(HasStep(steps, "chmod", client_.Join(sameName ? self_ + ".new" : self_)));
        EXPECT_TRUE(HasStep(steps, sameName ? "mv" : "rm", client_.Join(running_)));
        EXPECT_TRUE(WaitForFile(client_, "started.txt"));
        EXPECT_TRUE(ContentOf(client_, self_) == newLauncher_) << Listing(client_);
        EXPECT_EQ(client_.Exists(running_), running_ == self_);
        return true;
    }

    void ScriptKilled() {
        bool ran = false;
        for (int stop = 1; stop <= 20 && !ran; ++stop) {
            SCOPED_TRACE("stopped before command " + std::to_string(stop));
            if (stop > 1) {
                Clear();
                Install();
            }
            ran = RunScriptStoppedBefore(stop);
            ExpectHealthyRunRepairs();
        }
        EXPECT_TRUE(ran);
    }

    void LeftoverNewCopy() {
        client_.WriteFile(self_ + ".new", kForeign);
        std::filesystem::permissions(client_.Join(self_ + ".new"),
                                     std::filesystem::perms::owner_all);
        server_.SetHandler(TreeHandler(healthy_));
        EXPECT_EQ(RunProbe(client_, running_, server_.BaseUrl()), 0) << Log();
        ASSERT_TRUE(WaitForRemoval(client_, "update.sh"));
        // Only the copy this run verified takes the launcher's place.
        EXPECT_TRUE(WaitForFile(client_, "started.txt"));
        EXPECT_TRUE(ContentOf(client_, self_) == newLauncher_) << Listing(client_);
        EXPECT_FALSE(client_.Exists("foreign.txt"));
    }

    TempDir client_;
    TempDir outside_;
    FaultServer server_;
    std::string running_, self_, healthySelf_;
    std::string oldLauncher_, newLauncher_;
    FileState before_;
    ServerTree healthy_;
};

TEST_P(SelfUpdateFaults, Survives) {
    const Case& c = GetParam();
    switch (c.fault) {
        case Fault::Reply:
            ReplyFault(c);
            break;
        case Fault::RefusedPath:
            RefusedPath();
            break;
        case Fault::LauncherKilled:
            LauncherKilled();
            break;
        case Fault::ScriptKilled:
            ScriptKilled();
            return;  // each stop was followed by its own healthy run
        case Fault::LeftoverNewCopy:
            LeftoverNewCopy();
            break;
    }
    ExpectHealthyRunRepairs();
}

INSTANTIATE_TEST_SUITE_P(Cases, SelfUpdateFaults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace korv::test
