#pragma once
// The window's update job, the same on every front end: its settings from the
// launcher's configuration, the window's controls and the job's switches.

#include <functional>
#include <memory>

#include "Units/DownloaderThread.h"
#include "config/Settings.h"
#include "skincore/WindowCommands.h"

namespace korv {

// The controls of the foreground window a job reports to.
struct JobControls {
    ILabel* status = nullptr;
    ILabel* amount = nullptr;
    ILabel* speed = nullptr;
    IProgressBar* fileBar = nullptr;
    IProgressBar* totalBar = nullptr;
    IButton* startButton = nullptr;
    IButton* fullCheckButton = nullptr;
    const TStringList* statusTexts = nullptr;
};

// The server's certificate and host name are always verified.
DownloadSettings MakeDownloadSettings(const Settings& settings, const JobControls& controls,
                                      JobSwitches switches);

// Makes and starts the job with AppSettings. environment empty: the launcher's
// own folder and name. taskbar and AppSettings must outlive the job.
std::unique_ptr<TDownloaderThread> StartUpdateJob(
    const JobControls& controls, JobSwitches switches, ITaskbar*& taskbar,
    const std::function<JobEnvironment()>& environment);

}  // namespace korv
