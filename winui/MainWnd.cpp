/*
 * Creates the launcher's two windows and readies them. Each TMainForm takes the shared
 * WindowEnvironment, whose values and hooks override the executable's archive, folder, DPI and
 * process calls, loads the skin form, makes and binds its controls, and creates a Win32 popup that
 * WindowProc ties back to it. FormCreate then splits by role: the backdrop, held in MainForm,
 * loads settings and makes the desktop shortcut unless windowOnly, takes its picture and drops
 * every control; the form it owns registers fonts, applies texts and pictures, shapes itself, sets
 * up taskbar progress and button timers, and, unless windowOnly, starts the first update job.
 */
#include "winui/MainWnd.h"

#include "Units/Misc.h"
#include "config/LaunchOptions.h"
#include "config/Settings.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/Process.h"
#include "platform/SystemError.h"
#include "platform/WindowsText.h"
#include "platform/win32/TaskbarList.h"
#include "skincore/ShortcutFields.h"
#include "skincore/UpdateJob.h"
#include "winui/Dpi.h"
#include "winui/Wine.h"

namespace korv {

TMainForm* MainForm = nullptr;
TMainForm* MainFormFG = nullptr;

// Each of these two falls back to the executable's own archive or folder when the environment
// leaves it null or empty.
const ResourceArchive& WindowEnvironment::Archive() const {
    return archive ? *archive : ExecutableArchive();
}

std::filesystem::path WindowEnvironment::Folder() const {
    return folder.empty() ? ExecutableFolder() : folder;
}

void RegisterMainFormClass() {
    // Registers once per process; a failure is kept, so each later call throws again.
    static const bool registered = [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &TMainForm::WindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        // The icon the build put into the executable, when there is one.
        wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
        wc.lpszClassName = TMainForm::kClassName;
        return RegisterClassExW(&wc) != 0;
    }();
    if (!registered) throw Exception("RegisterClassExW failed: " + SystemError::Last().text);
}

// The owner's environment wins, so a foreground shares its backdrop's; without an owner the given
// one, and without that a default.
TMainForm::TMainForm(TMainForm* owner, std::shared_ptr<const WindowEnvironment> environment)
    : environment_(owner         ? owner->environment_
                   : environment ? std::move(environment)
                                 : std::make_shared<const WindowEnvironment>()) {
    form_ = LoadSkinForm(Environment().Archive());
    // Controls are made from the skin form before the window exists; BindControls throws
    // EFormError when a required one is missing, and the constructor fails with it.
    for (const SkinControl& c : form_.controls) controls_.push_back(MakeControl(*this, c));
    BindControls();
    RegisterMainFormClass();
    const std::wstring caption(form_.caption.begin(), form_.caption.end());
    // A popup with a system menu: Alt+F4 and the taskbar's menu reach it, and
    // nothing of a frame is drawn.
    keyedByRegion_ = owner && RunningUnderWine();
    dragsItself_ = RunningUnderWine();
    // Owned and not under Wine, the window is layered and ForegroundCreate keys white out; under
    // Wine or without an owner it is not. this reaches WindowProc through lpCreateParams.
    hwnd_ = CreateWindowExW(owner && !keyedByRegion_ ? WS_EX_LAYERED : 0, kClassName,
                            caption.c_str(), WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX, 0, 0,
                            form_.clientWidth, form_.clientHeight, owner ? owner->hwnd_ : nullptr,
                            nullptr, GetModuleHandleW(nullptr), this);
    if (!hwnd_) throw Exception("CreateWindowExW failed: " + SystemError::Last().text);
    // A nonzero DPI in the environment overrides the monitor's.
    dpi_ = Environment().dpi ? Environment().dpi : WindowDpi(hwnd_);
}

TMainForm::~TMainForm() {
    // The job first: freeing it waits for its thread, which still reaches the
    // controls through the UI thread.
    FJob.reset();
    hints_.reset();
    if (hwnd_) {
        // Cleared first, so the messages DestroyWindow sends go to DefWindowProcW rather than to a
        // form being torn down.
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        DestroyWindow(hwnd_);
    }
    for (HFONT font : fonts_) DeleteObject(font);
    // Globals that named this form no longer point at it.
    if (this == MainFormFG) MainFormFG = nullptr;
    if (this == MainForm) MainForm = nullptr;
}

bool TMainForm::IsBackdrop() const {
    return this == MainForm;
}

TControl* TMainForm::Find(const std::string& name) const {
    for (const auto& c : controls_) {
        if (c->Name() == name) return c.get();
    }
    return nullptr;
}

void TMainForm::BindControls() {
    auto find = [this]<typename T>(const char* name, T*& member) {
        // A control of another type gives null, the same as a missing name.
        member = dynamic_cast<T*>(Find(name));
    };
    find("background", background);
    find("file_progress", file_progress);
    find("CloseBtn", CloseBtn);
    find("total_progress", total_progress);
    find("MinBtn", MinBtn);
    find("WebsiteBtn", WebsiteBtn);
    find("ForumBtn", ForumBtn);
    find("FbBtn", FbBtn);
    find("CpBtn", CpBtn);
    find("downloadStatus", downloadStatus);
    find("StartBtn", StartBtn);
    find("FullCheckBtn", FullCheckBtn);
    find("lblStatus", lblStatus);
    find("engBtn", engBtn);
    find("secondlangBtn", secondlangBtn);
    find("speedStatus", speedStatus);
    find("Panel1", Panel1);
    const std::pair<const char*, TImgBtn*> required[] = {
        {"CloseBtn", CloseBtn},     {"MinBtn", MinBtn},
        {"WebsiteBtn", WebsiteBtn}, {"ForumBtn", ForumBtn},
        {"FbBtn", FbBtn},           {"CpBtn", CpBtn},
        {"StartBtn", StartBtn},     {"FullCheckBtn", FullCheckBtn},
        {"engBtn", engBtn},         {"secondlangBtn", secondlangBtn}};
    for (const auto& [name, button] : required) {
        // Each of these ten buttons is required, and the message names the first one missing.
        if (!button) throw EFormError(std::string("form: the button ") + name + " is missing");
    }
    if (!background || !file_progress || !total_progress || !downloadStatus || !lblStatus ||
        !speedStatus || !Panel1) {
        throw EFormError("form: a control of the launcher window is missing");
    }
    // The form starts the status index at 1.
    lblStatus->SetTag(1);
}

void TMainForm::FormCreate() {
    if (IsBackdrop()) {
        BackdropCreate();
    } else {
        ForegroundCreate();
    }
}

void TMainForm::Show() {
    // Centred on the work area of the primary monitor when first shown.
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    RECT window{};
    GetWindowRect(hwnd_, &window);
    const int width = window.right - window.left;
    const int height = window.bottom - window.top;
    // With a work area of 1920 by 1040 from (0, 0) and an 800 by 600 window, this gives (560,
    // 220).
    const int x = area.left + (area.right - area.left - width) / 2;
    const int y = area.top + (area.bottom - area.top - height) / 2;
    SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(hwnd_, SW_SHOW);
    UpdateWindow(hwnd_);
    // A layered backdrop gets no WM_PAINT: its picture is on screen once shown.
    if (backdropLayered_ && backdropUpdated_) FirstPaintEnded();
}

void TMainForm::BackdropCreate() {
    const WindowEnvironment& env = Environment();
    const std::filesystem::path folder = env.Folder();
    if (!env.windowOnly) {
        // Unless windowOnly, settings must load, or NormalExit(1) is called.
        if (!LoadSettings(env.Archive(), folder)) NormalExit(1);
        if (!AppSettings.NoShortcut) {
            const ShortcutFields f =
                MakeShortcutFields(Utf8ToUtf16(PathToUtf8(folder / ExecutablePath().filename())),
                                   AppSettings.ShortcutName, AppLaunchOptions.Arguments());
            CreateDesktopIcon(f.target, f.name, f.workingFolder, f.description, f.arguments);
        }
    }
    FPack.Load(kImagePackResource, env.Archive());
    FPack.GetImage(-1, backdropPicture_);
    SetupBackdrop();
    // The backdrop holds no controls.
    background = nullptr;
    file_progress = total_progress = nullptr;
    CloseBtn = MinBtn = WebsiteBtn = ForumBtn = FbBtn = CpBtn = StartBtn = FullCheckBtn = nullptr;
    engBtn = secondlangBtn = nullptr;
    downloadStatus = lblStatus = speedStatus = nullptr;
    Panel1 = nullptr;
    controls_.clear();
}

void TMainForm::ForegroundCreate() {
    const WindowEnvironment& env = Environment();
    FPack.Load(kImagePackResource, env.Archive());
    // Fonts before texts: ApplyLanguage sets the status labels' family to the face the texts name.
    RegisterFonts();
    ApplyLanguage(UnicodeString());
    Picture picture;
    FPack.GetImage(-1, picture);
    background->SetPicture(picture);
    ShapeForeground();
    // White is see-through and lets the mouse through to the backdrop.
    if (!keyedByRegion_) SetLayeredWindowAttributes(hwnd_, RGB(255, 255, 255), 0, LWA_COLORKEY);
    if (!env.windowOnly) {
        // Taskbar progress goes on the backdrop's window when there is one; the makeTaskbar hook
        // can replace the system's list.
        HWND main = MainForm ? MainForm->hwnd_ : hwnd_;
        taskbarOwner_ = env.makeTaskbar ? env.makeTaskbar(main) : win32::CreateTaskbarList(main);
        FTaskbar = taskbarOwner_.get();
        if (FTaskbar) FTaskbar->SetProgressState(TBPF_NOPROGRESS);
    }
    StartBtn->SetEnabled(false);
    FullCheckBtn->SetEnabled(false);
    BuildDragMask();
    // The news panel stays hidden: the launcher loads nothing into it, and
    // there is no browser on this platform.
    for (const auto& c : controls_) {
        auto* button = dynamic_cast<TImgBtn*>(c.get());
        if (button && button->Core().Interval() > 0) {
            // The timer id is the button's address, which WM_TIMER matches back to the button;
            // buttons with no interval get no timer.
            SetTimer(hwnd_, reinterpret_cast<UINT_PTR>(button), button->Core().Interval(), nullptr);
        }
    }
    if (!env.windowOnly) {
        // Under windowOnly no job starts and the two buttons stay disabled.
        StartJob(FirstJobSwitches(AppSettings.Backup));
    }
}

void TMainForm::StartJob(JobSwitches switches) {
    // The previous job has ended (only its end enables the full-check button);
    // freeing it waits for its thread.
    FJob.reset();
    // The job gets the labels, bars, buttons and texts it reports through, plus the taskbar, which
    // may be null.
    FJob = StartUpdateJob({lblStatus, downloadStatus, speedStatus, file_progress, total_progress,
                           StartBtn, FullCheckBtn, &FTexts},
                          switches, FTaskbar, Environment().jobEnvironment);
}

}  // namespace korv
