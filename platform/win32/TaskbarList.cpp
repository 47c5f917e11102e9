#include "platform/win32/TaskbarList.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <shobjidl.h>

#include "platform/win32/Com.h"

namespace korv::win32 {

namespace {

class TaskbarList : public ITaskbar {
  public:
    TaskbarList(ComRef<ITaskbarList3> list, HWND window)
        : list_(std::move(list)), window_(window) {}

    // The button may not be there yet (before the shell's TaskbarButtonCreated):
    // the calls then fail and the next one catches up.
    void SetProgressState(TaskbarState state) override {
        list_->SetProgressState(window_, static_cast<TBPFLAG>(state));
    }
    void SetProgressValue(uint64_t completed, uint64_t total) override {
        list_->SetProgressValue(window_, completed, total);
    }

  private:
    ComRef<ITaskbarList3> list_;
    HWND window_;
};

}  // namespace

std::unique_ptr<ITaskbar> CreateTaskbarList(HWND mainWindow) {
    ComRef<ITaskbarList3> list;
    // Windows serves the taskbar list in process; Wine would start a process
    // of its own for it, which outlives the launcher with its handles.
    if (FAILED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ITaskbarList3, list.OutVoid())) ||
        !list || FAILED(list->HrInit())) {
        return nullptr;
    }
    return std::make_unique<TaskbarList>(std::move(list), mainWindow);
}

}  // namespace korv::win32
