/*
 * Turns the launcher's settings, the window's controls and a job's switches into DownloadSettings,
 * then starts a TDownloaderThread with them. StartUpdateJob reads the global AppSettings at the
 * moment it is called, so the job gets those values.
 */
#include "skincore/UpdateJob.h"

namespace korv {

DownloadSettings MakeDownloadSettings(const Settings& settings, const JobControls& controls,
                                      JobSwitches switches) {
    DownloadSettings s;
    s.serverAddress = settings.Address;
    s.gameExecutable = settings.GameExe;
    s.backup = switches.backup;
    s.fullCheck = switches.fullCheck;
    s.statusLabel = controls.status;
    s.amountLabel = controls.amount;
    s.speedLabel = controls.speed;
    s.fileBar = controls.fileBar;
    s.totalBar = controls.totalBar;
    s.startButton = controls.startButton;
    s.fullCheckButton = controls.fullCheckButton;
    s.statusTexts = controls.statusTexts;
    // Both verification skips are fixed to false whatever the settings say.
    s.skipPeerVerification = false;
    s.skipHostVerification = false;
    s.network = settings.Network;
    return s;
}

std::unique_ptr<TDownloaderThread> StartUpdateJob(
    const JobControls& controls, JobSwitches switches, ITaskbar*& taskbar,
    const std::function<JobEnvironment()>& environment) {
    const DownloadSettings s = MakeDownloadSettings(AppSettings, controls, switches);
    // When an environment is given, it is called once here and its result is passed to the thread;
    // otherwise the other constructor is used.
    auto job =
        environment
            ? std::make_unique<TDownloaderThread>(s, taskbar, AppSettings.Timestamp, environment())
            : std::make_unique<TDownloaderThread>(s, true, taskbar, AppSettings.Timestamp);
    job->Start();
    return job;
}

}  // namespace korv
