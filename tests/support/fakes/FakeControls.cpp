/*
 * Supplies the status-text tables and the JobHarness that runs a download job against fake
 * controls. The harness's constructor makes the constructing thread the UI thread and installs the
 * recording message sink; the destructor puts the previous sink back. Settings fills
 * DownloadSettings with pointers to the harness's own fakes and texts, so those settings are valid
 * only while the harness lives. RunJob builds a TDownloaderThread, starts it, waits for it and
 * keeps its outcome and failure.
 */
#include "FakeControls.h"

#include "platform/Dispatcher.h"

namespace korv::test {

TStringList EnglishStatusTexts() {
    return DefaultStatusTexts();
}

TStringList SecondStatusTexts() {
    return {u"Candara|Candara",
            u"\u0641\u062d\u0635 \u0627\u0644\u0645\u0644\u0641\u0627\u062a",
            u"\u062c\u0627\u0631\u064a \u0627\u0644\u062a\u062d\u0642\u0642 %s",
            u"\u0644\u0645 \u064a\u062a\u0645 \u062a\u062d\u062f\u064a\u062b "
            u"\u0627\u0644\u0645\u0644\u0641\u0627\u062a",
            u"\u062a\u062d\u0645\u064a\u0644 %s",
            u"\u0625\u0633\u062a\u062e\u0631\u0627\u062c %s",
            u"\u064a\u0645\u0643\u0646\u0643 \u0623\u0646 \u062a\u0628\u062f\u0623 "
            u"\u0627\u0644\u0644\u0639\u0628\u0629",
            u"\u062c\u0645\u064a\u0639 \u0627\u0644\u0645\u0644\u0641\u0627\u062a "
            u"\u0645\u062d\u062f\u062b\u0629",
            u"\u062a\u062d\u0645\u064a\u0644 \u0642\u0627\u0626\u0645\u0629 "
            u"\u0627\u0644\u062a\u062d\u062f\u064a\u062b\u0627\u062a",
            u"\u0641\u0634\u0644 \u0627\u0644\u062a\u062d\u062f\u064a\u062b",
            u"\u062c\u0627\u0631\u064a \u0627\u0644\u062a\u062d\u0645\u064a\u0644..."};
}

JobHarness::JobHarness() {
    // The thread that constructs the harness is registered as the UI thread.
    Dispatcher::Instance().SetUiThread(std::this_thread::get_id());
    // The sink that was installed before is kept so the destructor can restore it.
    previousSink_ = SetMessageSink(messages);
}

JobHarness::~JobHarness() {
    SetMessageSink(previousSink_);
}

DownloadSettings JobHarness::Settings(const std::string& serverAddress) {
    DownloadSettings s;
    s.serverAddress = Utf8ToUtf16(serverAddress);
    s.gameExecutable = u"game.exe";
    s.statusLabel = &status;
    s.amountLabel = &amount;
    s.speedLabel = &speed;
    s.fileBar = &fileBar;
    s.totalBar = &totalBar;
    s.startButton = &start;
    s.fullCheckButton = &fullCheck;
    s.statusTexts = &texts;
    return s;
}

JobEnvironment JobHarness::Environment(const std::string& folder) const {
    JobEnvironment env;
    // Appending an empty element adds a trailing separator, for example "/tmp/g" becomes
    // "/tmp/g/".
    env.folder = std::filesystem::path(folder) / "";
    env.launcherName = u"Launcher";
    env.causeToStandardError = false;
    return env;
}

std::string JobHarness::RunJob(const DownloadSettings& settings, const std::string& folder) {
    return RunJob(settings, Environment(folder));
}

std::string JobHarness::RunJob(const DownloadSettings& settings, const JobEnvironment& env) {
    TDownloaderThread job(settings, taskbar, storedTimestamp, env);
    job.Start();
    job.WaitFor();
    // Each run overwrites the outcome and failure of the run before it.
    outcome = job.Outcome();
    failure = job.Failed();
    return job.FailureCause();
}

}  // namespace korv::test
