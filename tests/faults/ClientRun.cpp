/*
 * A fault-injection harness for the update tool. ClientRun builds a release tree served by a local
 * test server, writes a player's client folder and runs packsmith in a child process, natively or
 * under Wine, optionally under prlimit. Afterwards it checks that every release file holds either
 * its old or its new content and that nothing outside the client folder changed. The order
 * matters: WritePlayerFolder, then Remember to take the "before" snapshots, then Run or Start,
 * then ExpectOldOrNew, which compares against those snapshots. RunningUpdate owns the child's pid
 * and its log folder and reaps the child once, through Finish or Kill.
 */
#include "tests/faults/ClientRun.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "Units/Manifest.h"
#include "Units/StateFile.h"
#include "platform/LittleEndian.h"
#include "platform/ReplacementFile.h"
#include "platform/Text.h"
#include "tests/support/Chdir.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/WindowsPrograms.h"

namespace korv::test {

namespace fs = std::filesystem;

namespace {

// Parent folders are created first. The explicit close flushes the stream, so a failed write shows
// in the stream state before the check.
void WriteWhole(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The client folder's paths, which the outside checks leave out.
bool InClient(const std::string& rel) {
    // This covers "client" itself and anything below it; "clientele" is not matched because the
    // prefix needs the slash.
    return rel == "client" || rel.starts_with("client/");
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    // Reads to end of file; an empty file gives an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string Describe(const std::optional<Node>& node) {
    return node ? Describe(*node) : "nothing";
}

std::optional<Node> Find(const Snapshot& snapshot, const std::string& rel) {
    const auto it = snapshot.find(rel);
    if (it == snapshot.end()) return std::nullopt;
    return it->second;
}

// False for a missing path, a folder, or a file with other bytes.
bool IsFile(const std::optional<Node>& node, const std::string& bytes) {
    return node && node->kind == Node::Kind::File && node->bytes == bytes;
}

bool IsTemporary(const std::string& rel) {
    return rel.ends_with(kPartialSuffix);
}

// data.dat's bytes for a timestamp.
std::string StateBytes(int64_t timestamp) {
    std::string bytes;
    // The timestamp is written as 8 little-endian bytes: 1 becomes 01 followed by seven zero
    // bytes.
    AppendLE64(bytes, static_cast<uint64_t>(timestamp));
    return bytes;
}

// The release's paths as the file system has them.
std::map<std::string, const ClientFile*> ByPath(const std::vector<ClientFile>& files) {
    std::map<std::string, const ClientFile*> paths;
    // Keys are put in FixPath's form so they can be compared with snapshot keys; when two release
    // paths fix to the same key, the later one wins.
    for (const auto& f : files) paths[FixPath(std::string_view(f.path))] = &f;
    return paths;
}

bool IsFolderOf(const std::string& rel, const std::map<std::string, const ClientFile*>& paths) {
    for (const auto& [path, file] : paths) {
        // rel "data" matches "data/ui/menu.pak", but "dat" does not, because the next character
        // must be '/'.
        if (path.size() > rel.size() && path.starts_with(rel) && path[rel.size()] == '/') {
            return true;
        }
    }
    return false;
}

// A run's output line by line.
std::vector<std::string> Lines(const std::string& text) {
    // "a\nb\n" gives {"a","b"} with no empty trailing line, while "a\n\nb" gives "a", "" and "b".
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        // When end is npos, substr takes the rest of the text.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::vector<ClientFile> SeasonTwo(bool withLargeFile) {
    std::string menu;
    while (menu.size() < 1024 * 1024) menu += "menu of season two;";
    std::vector<ClientFile> files = {{"readme.txt", "Welcome to Korvessa, season two\n"},
                                     {"bin\\game", "ELF season two", true},
                                     {"data\\ui\\menu.pak", menu},
                                     {"data\\empty.dat", ""},
                                     {"config.ini", "volume=5\n", false, true}};
    if (withLargeFile) {
        // Incompressible, so its stream is as long as the file; the manifest's
        // size sends it in a request of its own.
        static const std::string world = RandomBytes(2 * 1024 * 1024, 88);
        files.push_back({"packs\\world.pak", world, false, false, 11 * 1024 * 1024});
    }
    return files;
}

std::vector<ClientFile> SeasonOne(bool withLargeFile) {
    std::vector<ClientFile> files = {{"readme.txt", "Welcome to Korvessa\n"},
                                     {"bin\\game", "ELF season one"},
                                     {"data\\ui\\menu.pak", "menu of season one"},
                                     {"saves\\slot1.sav", "the player's own save"}};
    if (withLargeFile) files.push_back({"packs\\world.pak", "world of season one"});
    return files;
}

RunningUpdate::RunningUpdate(const std::vector<std::string>& argv, const std::string& workingFolder,
                             bool windows)
    : logs_("korv-update-log-"), windows_(windows) {
    // The child starts in the folder the test gives it; the engine must never use it.
    ScopedChdir there(workingFolder);
    pid_ = SpawnProcess(argv, {logs_.Join("stdout"), logs_.Join("stderr")});
}

RunningUpdate::~RunningUpdate() {
    // Destroying an unfinished run kills and reaps the child, so no process outlives the test.
    if (pid_ > 0) Kill();
}

bool RunningUpdate::Running() {
    if (pid_ <= 0) return false;
    siginfo_t info{};
    // WNOWAIT leaves an exited child reapable by Finish or Kill. A successful call with si_pid 0
    // means no state change yet, so the child is still running; a waitid error counts as not
    // running.
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

ProcessResult RunningUpdate::Collect(int status) const {
    ProcessResult r;
    // A child ended by a signal reports -1.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = logs_.Exists("stdout") ? logs_.ReadFile("stdout") : "";
    r.err = logs_.Exists("stderr") ? logs_.ReadFile("stderr") : "";
    // Output under Wine has CRLF line ends; stripping the carriage returns lets Lines and exact
    // comparisons work the same on both.
    if (windows_) {
        r.out = WithoutCarriageReturns(std::move(r.out));
        r.err = WithoutCarriageReturns(std::move(r.err));
    }
    return r;
}

ProcessResult RunningUpdate::Finish(std::chrono::milliseconds timeout) {
    int status = 0;
    if (pid_ <= 0) throw std::runtime_error("the update was reaped already");
    // On timeout the child is killed and reaped before the throw, so the destructor has nothing
    // left to do.
    if (!WaitProcess(pid_, timeout, status)) {
        Kill();
        throw std::runtime_error("packsmith update ran longer than the timeout");
    }
    // A pid of -1 marks the child as reaped, so the destructor and a second Finish never wait on
    // it again.
    pid_ = -1;
    return Collect(status);
}

bool RunningUpdate::Kill() {
    if (pid_ <= 0) return false;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // The wait is retried only when it is interrupted by a signal.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // True only when SIGKILL itself ended the child; a child that had already exited on its own
    // gives false.
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

ClientRun::ClientRun(std::vector<ClientFile> release, std::vector<ClientFile> player,
                     std::string timestamp, std::optional<int64_t> storedTimestamp)
    : root_("korv-fault-"),
      release_(std::move(release)),
      player_(std::move(player)),
      storedTimestamp_(storedTimestamp),
      tree_(BuildTree(release_, timestamp)),
      server_(TreeHandler(tree_)) {
    // The served manifest is parsed back, so releaseTimestamp_ is the timestamp the server
    // actually advertises; ExpectOldOrNew expects it in data.dat after a success.
    ManifestReader reader;
    std::string error;
    if (!reader.Parse(tree_.manifest, error)) throw std::runtime_error(error);
    releaseTimestamp_ = reader.Timestamp();
    fs::create_directories(root_.Join("client"));
    // work becomes the child's working folder, which ExpectOutsideUntouched requires to stay
    // empty.
    fs::create_directories(root_.Join("work"));
}

std::string ClientRun::At(std::string_view rel) const {
    return Client() + "/" + FixPath(rel);
}

void ClientRun::WritePlayerFolder() const {
    for (const auto& f : player_) WriteWhole(At(f.path), f.content);
    // Without a stored timestamp the player has no data.dat at all.
    if (storedTimestamp_) WriteStateFile(Utf8ToUtf16(At("data.dat")), *storedTimestamp_);
    // A file outside the client folder that ExpectOutsideUntouched must later find unchanged.
    WriteWhole(Root() + "/outside/saves/slot1.sav", "a save kept elsewhere");
}

std::string ClientRun::Read(std::string_view rel) const {
    return ReadWhole(At(rel));
}

bool ClientRun::Exists(std::string_view rel) const {
    std::error_code ec;
    // symlink_status counts a dangling symlink as existing, and an error gives false.
    return fs::exists(fs::symlink_status(At(rel), ec));
}

std::unique_ptr<RunningUpdate> ClientRun::Start(const UpdateOptions& options) const {
    std::vector<std::string> argv;
    if (options.fileSizeLimit) {
        // Ignored signals stay ignored across exec, into prlimit and packsmith:
        // past the limit write() fails with EFBIG instead of killing it.
        std::signal(SIGXFSZ, SIG_IGN);
        const std::string limit = std::to_string(*options.fileSizeLimit);
        // A limit of 4096 gives "prlimit --fsize=4096:4096 --", setting both the soft and the hard
        // limit.
        argv = {"prlimit", "--fsize=" + limit + ":" + limit, "--"};
    }
    std::vector<std::string> update = {"update", "--server",    server_.BaseUrl(), "--dir",
                                       Client(), "--keep-free", options.keepFree};
    const NetworkPolicy& network = options.network;
    // Zero or empty network values leave the option off, so the tool's defaults apply.
    if (network.retries != 0)
        update.insert(update.end(), {"--retries", std::to_string(network.retries)});
    for (const auto& mirror : network.mirrors) update.insert(update.end(), {"--mirror", mirror});
    if (network.limitRate != 0)
        update.insert(update.end(), {"--limit-rate", FormatRate(network.limitRate)});
    if (network.noBatch) update.push_back("--no-batch");
    update.insert(update.end(), options.extraArgs.begin(), options.extraArgs.end());
    if (windows_) {
        // Index 4 is the value after "--dir" in the list above, so reordering that list would
        // break this replacement.
        update[4] = WindowsPath(Client());
        const auto wine = UnderWine("packsmith.exe", std::move(update));
        argv.insert(argv.end(), wine.begin(), wine.end());
    } else {
        argv.push_back(KORV_PACKSMITH);
        argv.insert(argv.end(), update.begin(), update.end());
    }
    return std::make_unique<RunningUpdate>(argv, Root() + "/work", windows_);
}

ProcessResult ClientRun::Run(const UpdateOptions& options) const {
    // Finish reaps the child before the temporary RunningUpdate is destroyed.
    return Start(options)->Finish();
}

void ClientRun::Remember() {
    before_ = TakeSnapshot(Client());
    outsideBefore_ = TakeSnapshot(Root());
    // Client paths are removed so that the update's own changes in the client folder do not count
    // as outside changes.
    std::erase_if(outsideBefore_, [](const auto& p) { return InClient(p.first); });
}

void ClientRun::ExpectOutsideUntouched() const {
    Snapshot outside = TakeSnapshot(Root());
    std::erase_if(outside, [](const auto& p) { return InClient(p.first); });
    EXPECT_TRUE(outside == outsideBefore_) << "something outside the client folder changed";
    EXPECT_TRUE(fs::is_empty(Root() + "/work")) << "the working folder was used";
}

void ClientRun::ExpectFailed(const ProcessResult& r, std::string_view causePart) {
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    const auto lines = Lines(r.out);
    ASSERT_GE(lines.size(), 2u) << r.out;
    // A failed run ends with "Could not update files" and then a line holding the cause; with
    // causePart "disk", a last line of "disk full" passes.
    EXPECT_EQ(lines[lines.size() - 2], "Could not update files") << r.out;
    EXPECT_NE(lines.back().find(causePart), std::string::npos) << r.out;
}

void ClientRun::ExpectSucceeded(const ProcessResult& r) {
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    const auto lines = Lines(r.out);
    ASSERT_FALSE(lines.empty()) << r.err;
    EXPECT_TRUE(lines.back() == "You may start the game" ||
                lines.back() == "All files are up to date")
        << r.out;
}

void ClientRun::ExpectOldOrNew(bool succeeded, bool temporariesAllowed) const {
    const Snapshot after = TakeSnapshot(Client());
    const auto release = ByPath(release_);
    for (const auto& [rel, file] : release) {
        const auto was = Find(before_, rel);
        const auto is = Find(after, rel);
        // A file that holds its new content is fine after any run.
        if (IsFile(is, file->content)) continue;
        if (succeeded) {
            // A "once" file the player has is the player's.
            EXPECT_TRUE(file->once && was && is == was)
                << rel << ": " << Describe(is) << " after a successful run";
            continue;
        }
        // After a failure, the file must be exactly what it was, which includes being absent both
        // before and after.
        EXPECT_TRUE(is == was) << rel << " was " << Describe(was) << ", is " << Describe(is)
                               << ": neither its old nor its new content";
    }
    for (const auto& [rel, node] : after) {
        if (release.contains(rel)) continue;
        const auto was = Find(before_, rel);
        // data.dat is not a release file, so it is judged by the timestamp rule instead.
        if (rel == "data.dat") {
            if (succeeded) {
                EXPECT_TRUE(IsFile(node, StateBytes(releaseTimestamp_))) << "data.dat";
            } else {
                EXPECT_TRUE(was == node) << "data.dat changed after a failed run";
            }
        } else if (IsTemporary(rel)) {
            EXPECT_TRUE(temporariesAllowed) << rel << " is left";
            // A leftover partial must belong to a release file: stripping the suffix must give a
            // release path.
            EXPECT_TRUE(release.contains(rel.substr(0, rel.size() - strlen(kPartialSuffix))))
                << rel;
        } else if (was) {
            EXPECT_TRUE(was == node)
                << rel << " was " << Describe(was) << ", is " << Describe(node);
        } else {
            // A new path that is not from the release is allowed only as a folder holding release
            // files, such as "data/ui".
            EXPECT_TRUE(node.kind == Node::Kind::Folder && IsFolderOf(rel, release))
                << rel << " appeared: " << Describe(node);
        }
    }
    for (const auto& [rel, node] : before_) {
        // Every path that existed before must still be there, unless it was a temporary.
        if (IsTemporary(rel) || after.contains(rel)) continue;
        // Only a release file may go, by being replaced; a folder in its place never.
        ADD_FAILURE() << rel << " (" << Describe(node) << ") is gone";
    }
    // The loop over after cannot notice a missing data.dat, so a success checks it here as well.
    if (succeeded) {
        EXPECT_TRUE(IsFile(Find(after, "data.dat"), StateBytes(releaseTimestamp_)))
            << "data.dat does not hold the release's timestamp";
    }
    ExpectOutsideUntouched();
}

void ClientRun::ExpectRepairedByAHealthyRun() {
    // The snapshots are taken now, so ExpectOldOrNew compares against the state the fault left
    // behind.
    Remember();
    ServeRelease();
    const ProcessResult r = Run();
    ExpectSucceeded(r);
    EXPECT_EQ(r.err, "");
    ExpectOldOrNew(true);
    // This reads release_ directly rather than the snapshots, so each file must read back with
    // exactly its release content.
    for (const auto& f : release_) {
        EXPECT_TRUE(Exists(f.path) && Read(f.path) == f.content) << f.path << " does not verify";
    }
}

}  // namespace korv::test
