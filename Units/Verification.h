#pragma once
// Local verification: which entries are already up to date in the client folder.

#include <atomic>
#include <mutex>
#include <vector>

#include "Units/DownloaderThread.h"
#include "Units/Md5.h"
#include "platform/Thread.h"

namespace korv {

// MD5 of a local file. Shows a box (text the path, caption the error number)
// when the file cannot be opened or is not a regular file.
bool HashFile(const UnicodeString& path, Digest& digest);

class TCheckerThread : public TThread {
  public:
    // Starts at once.
    TCheckerThread(IProgressBar* progressBar, std::mutex& mutex, int32_t& cursor,
                   std::vector<File>& entries, bool fullMode);
    ~TCheckerThread() override;

  protected:
    void Execute() override;

  private:
    void ShowCheckProgress();

    bool mode_;
    std::vector<File>& entries_;
    int32_t& cursor_;
    std::mutex& mutex_;
    IProgressBar* progressBar_;
    std::atomic<int64_t> taken_{0};
    std::atomic<bool> showPending_{false};  // a queued ShowCheckProgress has not run yet
};

}  // namespace korv
