// Stands in for the launcher in self-update tests: runs one update job from the
// current folder against the address given, the way the window would. Started
// without one (as the update script starts the new copy), it only notes that it
// ran, in started.txt beside itself.
#include <fstream>
#include <string>
#include <vector>

#include "platform/Console.h"
#include "platform/Dialogs.h"
#include "platform/Process.h"
#include "platform/Program.h"
#include "tests/support/fakes/FakeControls.h"

namespace {

int ProbeMain(const std::vector<std::string>& args) {
    using namespace korv;
    if (args.empty()) {
        std::ofstream(ExecutableFolder() / "started.txt", std::ios::app) << "started\n";
        return 2;
    }
    test::JobHarness h;
    SetMessageSink(std::make_shared<ConsoleMessageSink>());
    const DownloadSettings s = h.Settings(args[0]);
    JobOutcome outcome;
    {
        TDownloaderThread job(s, true, h.taskbar, h.storedTimestamp);
        job.Start();
        job.WaitFor();
        outcome = job.Outcome();
    }
    if (outcome == JobOutcome::ReplacedItself) return TerminateRequested() ? 0 : 3;
    WriteText(stdout, Utf16ToUtf8(h.status.Caption()) + "\n");
    return FolderComplete(outcome) ? 0 : 1;
}

}  // namespace

KORV_PROGRAM_MAIN(ProbeMain)
