// Stands in for the launcher in self-update tests: runs one update job from the
// current folder against the address given, the way the window would.
#include <cstdio>

#include "platform/Dialogs.h"
#include "platform/Dispatcher.h"
#include "platform/Process.h"
#include "tests/support/FakeControls.h"

int main(int argc, char** argv) {
    using namespace korv;
    if (argc < 2) return 2;
    Dispatcher::Instance().SetUiThread(std::this_thread::get_id());
    SetMessageSink(std::make_shared<ConsoleMessageSink>());
    test::FakeLabel status, amount, speed;
    test::FakeBar fileBar, totalBar;
    test::FakeButton start, fullCheck;
    const TStringList texts = test::EnglishStatusTexts();
    DownloadSettings s;
    s.serverAddress = Utf8ToUtf16(argv[1]);
    s.gameExecutable = u"game";
    s.statusLabel = &status;
    s.amountLabel = &amount;
    s.speedLabel = &speed;
    s.fileBar = &fileBar;
    s.totalBar = &totalBar;
    s.startButton = &start;
    s.fullCheckButton = &fullCheck;
    s.statusTexts = &texts;
    ITaskbar* taskbar = nullptr;
    int64_t stored = 0;
    {
        TDownloaderThread job(s, true, taskbar, stored);
        job.Start();
        job.WaitFor();
    }
    if (TerminateRequested()) return 0;
    std::printf("%s\n", Utf16ToUtf8(status.Caption()).c_str());
    return status.Tag() == 6 || status.Tag() == 7 ? 0 : 1;
}
