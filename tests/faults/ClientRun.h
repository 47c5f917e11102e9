#pragma once
// A player's client folder brought up to date by `packsmith update` in a
// process of its own, against a published tree served on 127.0.0.1, and the
// checks of what a failed, killed or refused run leaves behind.
//
// The folder lies beside two others no update may touch: "outside" (files of
// the player's elsewhere) and "work" (the update's working folder, kept empty).
// Paths can be seen through a view prefix, /proc/PID/root of a private mount
// namespace, so the same checks run on file systems mounted only there.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Units/NetworkPolicy.h"
#include "tests/support/FaultServer.h"
#include "tests/support/FolderSnapshot.h"
#include "tests/support/ServerTree.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace korv::test {

// The release the fault cases publish (season two) and the player's folder
// before it (season one, with a save of the player's own). withLargeFile adds
// a file that travels in a request of its own.
std::vector<ClientFile> SeasonTwo(bool withLargeFile);
std::vector<ClientFile> SeasonOne(bool withLargeFile);
inline constexpr int64_t kSeasonOneTimestamp = 1;
inline constexpr char kSeasonTwoTimestamp[] = "40";

// The update's options beyond the server and the folder.
struct UpdateOptions {
    // RLIMIT_FSIZE of the process, with SIGXFSZ ignored: writes past it fail
    // with EFBIG, as on a full file system.
    std::optional<uint64_t> fileSizeLimit = std::nullopt;
    // MiB to keep free; none by default: the machine's own free space is not
    // the test's business.
    std::string keepFree = "0";
    // Given as packsmith's options; the default adds none.
    NetworkPolicy network = {};
    std::vector<std::string> extraArgs = {};
};

// A packsmith update still running; killed and reaped when it goes away.
class RunningUpdate {
  public:
    // Starts argv from workingFolder. Throws std::runtime_error when it cannot.
    // A Windows program's output is read without its carriage returns.
    RunningUpdate(const std::vector<std::string>& argv, const std::string& workingFolder,
                  bool windows = false);
    ~RunningUpdate();
    RunningUpdate(const RunningUpdate&) = delete;
    RunningUpdate& operator=(const RunningUpdate&) = delete;

    pid_t Pid() const { return pid_; }
    bool Running();
    // Waits for the end; the result's exitCode is -1 after a signal.
    ProcessResult Finish(std::chrono::milliseconds timeout = std::chrono::seconds(120));
    // SIGKILL, then reaps; true when the signal was what ended it.
    bool Kill();

  private:
    ProcessResult Collect(int status) const;

    TempDir logs_;
    pid_t pid_ = -1;
    bool windows_ = false;
};

class ClientRun {
  public:
    // release: what the server publishes, stamped timestamp. player: the
    // folder's content before (an older release and the player's own files);
    // storedTimestamp goes into its data.dat unless empty.
    ClientRun(std::vector<ClientFile> release, std::vector<ClientFile> player,
              std::string timestamp, std::optional<int64_t> storedTimestamp);

    // From now on the updates are the Windows build's packsmith.exe under Wine.
    void RunOnWindows() { windows_ = true; }
    // From now on every path is seen through prefix ("/proc/PID/root").
    void SetView(std::string prefix) { view_ = std::move(prefix); }
    // The client folder as the namespace sees it (a mount target) and as the
    // update and the checks see it.
    std::string ClientInside() const { return root_.Join("client"); }
    std::string Client() const { return view_ + ClientInside(); }
    // rel with "\" or "/" separators, inside the client folder.
    std::string At(std::string_view rel) const;

    // Writes the player's folder and data.dat, and the files outside.
    void WritePlayerFolder() const;
    std::string Read(std::string_view rel) const;
    bool Exists(std::string_view rel) const;

    const ServerTree& Tree() const { return tree_; }
    const std::vector<ClientFile>& Release() const { return release_; }
    FaultServer& Server() { return server_; }
    const FaultServer& Server() const { return server_; }
    void ServeRelease() { server_.SetHandler(TreeHandler(tree_)); }

    std::unique_ptr<RunningUpdate> Start(const UpdateOptions& options = {}) const;
    ProcessResult Run(const UpdateOptions& options = {}) const;

    // Remembers the client folder and what lies outside it, for the checks
    // below; ExpectRepairedByAHealthyRun remembers afresh.
    void Remember();
    // The run failed: exit status 1, "Could not update files" as the last
    // status and the cause after it, naming causePart.
    static void ExpectFailed(const ProcessResult& r, std::string_view causePart);
    // The run succeeded: exit status 0 and a final status that says so.
    static void ExpectSucceeded(const ProcessResult& r);
    // Against what Remember() saw: every release file holds its old or its new
    // content (a folder or other thing in its place stays as it was), every
    // other path is untouched, nothing new appeared but release files, their
    // folders and (when allowed) temporaries; data.dat changed only after
    // success; nothing outside changed.
    void ExpectOldOrNew(bool succeeded, bool temporariesAllowed = false) const;
    // A healthy server, one more run: it succeeds, every release file holds
    // its new content ("once" files included), no temporary is left, data.dat
    // holds the release's timestamp, and only the release changed anything.
    void ExpectRepairedByAHealthyRun();

  private:
    std::string Root() const { return view_ + root_.Path(); }
    void ExpectOutsideUntouched() const;

    TempDir root_;
    std::string view_;
    bool windows_ = false;
    std::vector<ClientFile> release_, player_;
    std::optional<int64_t> storedTimestamp_;
    int64_t releaseTimestamp_ = 0;
    ServerTree tree_;
    FaultServer server_;
    Snapshot before_, outsideBefore_;
};

}  // namespace korv::test
