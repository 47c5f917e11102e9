// packsmith update: the launcher's update job, headless, against a client folder.
#include <cstdio>
#include <filesystem>
#include <optional>

#include "Units/DownloaderThread.h"
#include "Units/StateFile.h"
#include "config/Settings.h"
#include "platform/Console.h"
#include "platform/Dispatcher.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/SystemError.h"
#include "tools/packsmith/Cli.h"
#include "tools/packsmith/Commands.h"
#include "tools/packsmith/NetworkFlags.h"
#include "tools/packsmith/TerminalProgress.h"

namespace packsmith {

namespace {

// The usage line and the help text printed for -h.
constexpr CommandText kText{"update", "packsmith update --server URL --dir CLIENT_DIR [options]",
                            R"(Usage: packsmith update --server URL --dir CLIENT_DIR [options]

Brings CLIENT_DIR up to date with the update server at URL, exactly as the
launcher does: fetches files.xml, verifies the local files on every core,
downloads what is missing or different, and records the manifest's timestamp
in data.dat when everything succeeded.

Options:
  --server URL      the update server's base address; must end with "/"
  --dir CLIENT_DIR  the client folder to update (created if missing)
  --full            hash every file (a full check), whatever data.dat says
  --game-exe PATH   the game executable, relative to CLIENT_DIR; its folder
                    holds data.dat (default: data.dat in CLIENT_DIR)
  --insecure        do not verify the server's TLS certificate or host name
  --keep-free MIB   stop downloading when the disk would have less than MIB
                    MiB free (default 256)
  --jobs N          decode downloads with N threads (default: one per
                    processor this process may use; 1 decodes on the
                    transfer's own thread)
  --retries N       retry a request that failed for a passing reason (reset,
                    time-out, stall, HTTP 408, 429, 500, 502, 503, 504) up
                    to N more times, waiting longer each time (default 0;
                    at most 100)
  --mirror URL      take the files from URL when the server and the mirrors
                    before it failed; repeatable, tried in the order given;
                    files.xml always comes from the server. Must end with "/"
  --limit-rate RATE
                    receive at most RATE bytes per second over all transfers;
                    K, M and G count 1024s as in curl (2M = 2097152)
  --no-batch        fetch small files by single GETs of <path>.bz2?<md5>
                    instead of download.php, for a server of static files
  -h, --help        show this help

The "self" entry of the manifest (the launcher's own file) is fetched like any
other file; packsmith never replaces itself.

When the update fails, the line after the status says why (the server's
error, the HTTP status, the file).

Exit status: 0 when the folder is up to date ("You may start the game" or
"All files are up to date"), 1 when the update failed, 2 for wrong arguments.
)"};

int Update(const ParsedArgs& a) {
    // All arguments are checked before anything touches the disk.
    if (!a.positional.empty()) throw UsageError("unexpected argument '" + a.positional[0] + "'");
    const std::string server = a.Value("--server");
    const std::string dir = a.Value("--dir");
    if (server.empty()) throw UsageError("--server is required");
    if (dir.empty()) throw UsageError("--dir is required");
    if (server.back() != '/') throw UsageError("the server address must end with \"/\"");
    const std::string gameExe = a.Value("--game-exe");
    // --game-exe decides where data.dat is read and written, so it may not point outside
    // CLIENT_DIR.
    if (korv::PathLeavesFolder(korv::Utf8ToUtf16(gameExe))) {
        throw UsageError("--game-exe must be a path inside CLIENT_DIR");
    }
    const korv::NetworkPolicy network = ApplyNetworkFlags({}, ReadNetworkFlags(a));

    // Every path of the job is resolved against the folder itself; the working
    // folder is never used.
    std::error_code ec;
    // Errors here are not checked directly; a folder that could not be made fails the is_directory
    // test below.
    std::filesystem::create_directories(dir, ec);
    const auto absolute = std::filesystem::absolute(dir, ec);
    if (ec || !std::filesystem::is_directory(absolute, ec)) {
        // ENOTDIR stands in when the path exists but is no folder and no error code was set.
        ThrowCannot("enter", dir, ec ? ec.value() : ENOTDIR);
    }
    // Kept as the system's bytes: a "\" in it is part of a name.
    const std::filesystem::path folder = absolute / "";
    // Given in MiB from 0 to 1,000,000; it is converted to bytes below.
    const long keepFree = a.Number("--keep-free", 256, 0, 1'000'000, "a number of MiB");
    // Left at 0 when absent, which the help describes as one thread per usable processor; a given
    // value must be 1 to 256.
    const auto jobs =
        static_cast<unsigned>(a.Number("--jobs", 0, 1, 256, "a number of threads from 1 to 256"));

    korv::DownloadSettings s;
    s.serverAddress = korv::Utf8ToUtf16(server);
    s.gameExecutable = korv::Utf8ToUtf16(gameExe);
    s.fullCheck = a.Has("--full");
    // One flag turns off both certificate and host name checks.
    s.skipPeerVerification = s.skipHostVerification = a.Has("--insecure");
    s.network = network;
    int64_t stored = 0;
    const auto state = korv::StateFilePath(folder, s.gameExecutable);
    // A missing data.dat leaves stored at 0; one that exists but cannot be read stops the command.
    if (korv::FileExists(state) && !korv::ReadStateFile(state, stored)) {
        ThrowCannot("read", korv::PathToUtf8(state), korv::SystemError::Last().code);
    }

    auto& dispatcher = korv::Dispatcher::Instance();
    // The calling thread is registered as the UI thread for the dispatcher the job uses.
    dispatcher.SetUiThread(std::this_thread::get_id());
    TerminalProgress progress(stdout);
    progress.Attach(s);
    // The previous sink is kept so it can be restored once the job is over.
    auto previous = korv::SetMessageSink(std::make_shared<TerminalMessageSink>(progress));
    korv::ITaskbar* taskbar = nullptr;
    korv::JobEnvironment env;
    env.folder = folder;
    // Not the launcher: the "self" entry is one more file of the folder.
    env.replaceSelf = false;
    // Widened to 64 bits before multiplying; 1,000,000 MiB overflows 32 bits. The default 256
    // gives 268,435,456 bytes.
    env.freeSpaceReserve = int64_t{keepFree} * 1024 * 1024;
    env.causeToStandardError = false;  // printed below, after the status
    env.decodeThreads = jobs;
    korv::JobOutcome outcome;
    std::optional<korv::Failure> failure;
    {
        korv::TDownloaderThread job(s, taskbar, stored, env);
        job.Start();
        job.WaitFor();
        outcome = job.Outcome();
        failure = job.Failed();
    }
    korv::SetMessageSink(previous);
    progress.ClearLine();
    const bool ok = korv::FolderComplete(outcome);
    // An unexpected error ends the job before it shows how it ended.
    const bool statusShown = !failure || failure->kind != korv::FailureKind::Unexpected;
    // Plain output has shown every status already; the terminal line is gone.
    if (progress.Interactive() || !statusShown) {
        // Plain output has already printed the final status, unless the job stopped on an
        // unexpected error.
        korv::WriteText(stdout, (statusShown ? korv::EscapeControls(progress.StatusCaption())
                                             : std::string("Update stopped by an error")) +
                                    "\n");
    }
    // The cause quotes server-supplied names.
    const std::string cause = failure ? failure->Cause() : std::string();
    // The cause is printed only for a failed update, and only when it has text.
    if (!ok && !cause.empty()) korv::WriteText(stdout, korv::EscapeControls(cause) + "\n");
    return ok ? kExitOk : kExitFailure;
}

}  // namespace

int RunUpdate(const std::vector<std::string>& args) {
    // The help text goes to GuardCommand together with the command body.
    return GuardCommand(kText, [&] {
        std::vector<OptionSpec> options = {
            {"--server", true}, {"--dir", true},       {"--full"},      {"--game-exe", true},
            {"--insecure"},     {"--keep-free", true}, {"--jobs", true}};
        // The shared network options are accepted alongside update's own.
        for (OptionSpec& o : NetworkOptions()) options.push_back(std::move(o));
        const ParsedArgs a = ParseArgs(args, options);
        // Help is printed before Update checks any option, so "-h" works with the required options
        // missing.
        if (a.help) {
            korv::WriteText(stdout, kText.help);
            return kExitOk;
        }
        return Update(a);
    });
}

}  // namespace packsmith
