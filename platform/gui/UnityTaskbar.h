#pragma once
// Taskbar progress for docks that follow Unity's launcher entries (Plank, Dash
// to Dock, KDE's task manager): one D-Bus signal per change. The bus is only
// touched on a thread of its own: connecting may hang on a bus that does not
// answer, and the calling thread never waits for it.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Controls.h"

class QThread;

namespace korv::gui {

class UnityTaskbar : public ITaskbar {
  public:
    // Null when there is no session bus (DBUS_SESSION_BUS_ADDRESS unset or empty).
    // desktopId: the application's desktop entry name without ".desktop".
    static std::unique_ptr<UnityTaskbar> Create(const std::string& desktopId);

    UnityTaskbar(const std::string& desktopId, const std::string& busAddress);
    ~UnityTaskbar() override;
    UnityTaskbar(const UnityTaskbar&) = delete;
    UnityTaskbar& operator=(const UnityTaskbar&) = delete;

    void SetProgressState(TaskbarState state) override;
    void SetProgressValue(uint64_t completed, uint64_t total) override;

  private:
    struct Shared;
    static void RunSender(Shared& s);
    void Publish(double progress);

    std::shared_ptr<Shared> shared_;
    QThread* thread_ = nullptr;
    TaskbarState state_ = TBPF_NOPROGRESS;
    double progress_ = 0;
};

}  // namespace korv::gui
