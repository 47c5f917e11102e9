// Stands in for the launcher in self-update tests: runs one update job from the
// current folder against the address given, the way the window would. Started
// without one (as the update script starts the new copy), it only notes that it
// ran, in started.txt beside itself.
#include <cstdio>
#include <fstream>

#include "platform/Dialogs.h"
#include "platform/Process.h"
#include "tests/support/fakes/FakeControls.h"

int main(int argc, char** argv) {
    using namespace korv;
    if (argc < 2) {
        std::ofstream(ExecutableFolder() / "started.txt", std::ios::app) << "started\n";
        return 2;
    }
    test::JobHarness h;
    SetMessageSink(std::make_shared<ConsoleMessageSink>());
    const DownloadSettings s = h.Settings(argv[1]);
    JobOutcome outcome;
    {
        TDownloaderThread job(s, true, h.taskbar, h.storedTimestamp);
        job.Start();
        job.WaitFor();
        outcome = job.Outcome();
    }
    if (outcome == JobOutcome::ReplacedItself) return TerminateRequested() ? 0 : 3;
    std::printf("%s\n", Utf16ToUtf8(h.status.Caption()).c_str());
    return FolderComplete(outcome) ? 0 : 1;
}
