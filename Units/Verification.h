#pragma once
// Local verification: which entries are already up to date in the client folder.

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Units/Manifest.h"
#include "Units/Md5.h"
#include "platform/Controls.h"
#include "platform/Thread.h"

namespace korv {

// MD5 of the file at folder + path. Shows a box (text the path, caption the
// error number) when the file cannot be opened or is not a regular file. A
// raised stop flag ends the reading early with false.
bool HashFile(const UnicodeString& path, Digest& digest, const std::string& folder = {},
              const std::atomic<bool>* stop = nullptr);
// The same for a file the system named (the running launcher).
bool HashFile(const std::filesystem::path& file, Digest& digest);

struct VerifyOptions {
    std::string folder;  // the client folder, ending with "/"
    bool fullMode = false;
    IProgressBar* progressBar = nullptr;  // touched on the UI thread only
    const std::atomic<bool>* stop = nullptr;
};

// Hashes (or only looks for) the entries' files on one worker per logical
// processor. Afterwards entries holds only those to download, followed by the
// end marker, or nothing; the result is the sum of their sizes (saturating).
// A raised stop flag ends the workers early: the list is then no work list.
int64_t VerifyFiles(std::vector<File>& entries, const VerifyOptions& options);

class TCheckerThread : public TThread {
  public:
    // Starts at once.
    TCheckerThread(IProgressBar* progressBar, std::mutex& mutex, int32_t& cursor,
                   std::vector<File>& entries, const VerifyOptions& options);
    ~TCheckerThread() override;

  protected:
    void Execute() override;

  private:
    void ShowCheckProgress();

    const VerifyOptions& options_;
    std::vector<File>& entries_;
    int32_t& cursor_;
    std::mutex& mutex_;
    IProgressBar* progressBar_;
    std::atomic<int64_t> taken_{0};
    std::atomic<bool> showPending_{false};  // a queued ShowCheckProgress has not run yet
};

}  // namespace korv
