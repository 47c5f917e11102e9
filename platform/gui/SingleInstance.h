#pragma once
// One launcher per client folder. The first start holds a lock and a local
// socket named after the folder and the user; a later start for the same folder
// asks it to raise its window and steps back. A killed holder's lock goes with
// it, and its left-over socket is taken over.

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/File.h"

class QLocalServer;

namespace korv::gui {

class SingleInstance : public QObject {
  public:
    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // Call on the UI thread. true: this object now serves the folder and calls
    // raise from this thread's event loop whenever a later start asks. false:
    // another launcher serves it and has been asked to raise its window.
    bool Claim(const std::filesystem::path& folder, std::function<void()> raise);

  private:
    void Serve(const QString& name);

    UniqueFd lock_;
    std::unique_ptr<QLocalServer> server_;
    std::function<void()> raise_;
};

// The process-wide claim, kept as long as the QCoreApplication lives; false
// means the caller should exit with code 0.
bool ClaimOrRaise(const std::filesystem::path& folder, std::function<void()> raise);

// The lock and socket path for a folder (without the lock's ".lock"): in the
// user's private runtime folder (PrivateRuntimeFolder), never in one that
// others can write; named after the user and a hash of the folder's canonical
// path, so every spelling of a folder meets here. Empty when the user has no
// such folder.
std::string InstancePath(const std::filesystem::path& folder);

}  // namespace korv::gui
