#pragma once
// The launcher window on Windows: two top-level windows of one class built from
// one form. MainForm, made first, is the backdrop: a layered window showing the
// skin's background with per-pixel alpha and no controls. MainFormFG, owned by
// it (so it has no taskbar button and stays above it), is the foreground: the
// form's controls painted with GDI, cut to their shape by a window region, with
// white as its colour key.

#include "winui/Win32.h"
// windows.h first: the headers below need it.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Units/DownloaderThread.h"
#include "platform/ResourceArchive.h"
#include "skincore/ForegroundRegion.h"
#include "skincore/PngPack.h"
#include "skincore/SkinForm.h"
#include "skincore/WindowCommands.h"
#include "winui/Bitmaps.h"
#include "winui/SkinControls.h"
#include "winui/Tooltip.h"

namespace korv {

// What the windows take from the outside world; tests give their own. The
// foreground shares its owner's.
struct WindowEnvironment {
    const ResourceArchive* archive = nullptr;             // null: the running executable's
    std::filesystem::path folder;                         // empty: the executable's folder
    std::function<void(const std::string& url)> openUrl;  // empty: the shell's handler
    // Starts the game; false with a reason. Empty: StartGame.
    std::function<bool(const std::string& path, std::string& reason)> startGame;
    // Empty: the shell's taskbar list on the main window.
    std::function<std::unique_ptr<ITaskbar>(HWND mainWindow)> makeTaskbar;
    // Ends the process at once (the close button). Empty: ExitProcess.
    std::function<void(int code)> exitProcess;
    // Where and how jobs run beyond the settings. Empty: the launcher's own.
    std::function<JobEnvironment()> jobEnvironment;
    // No settings, shortcut or job: the window alone, as tests build it.
    bool windowOnly = false;
    // Dots per inch to build for; 0: the monitor's.
    unsigned dpi = 0;

    const ResourceArchive& Archive() const;
    std::filesystem::path Folder() const;
};

class TMainForm {
  public:
    // The foreground takes its owner's environment; a null environment is the
    // launcher's own. Creates the window, hidden.
    explicit TMainForm(TMainForm* owner = nullptr,
                       std::shared_ptr<const WindowEnvironment> environment = nullptr);
    ~TMainForm();
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    // Runs once per window after it is made: the backdrop branch for MainForm,
    // the foreground branch otherwise.
    void FormCreate();
    void Show();
    // Called once when this window's first paint has ended: the foreground's
    // first WM_PAINT, or the layered backdrop's picture handed over and shown.
    void OnFirstPaint(std::function<void()> ended) { firstPaintEnded_ = std::move(ended); }

    void CloseBtnClick();
    void MinBtnClick();
    void WebsiteBtnClick();
    void ForumBtnClick();
    void FbBtnClick();
    void CpBtnClick();
    void StartBtnClick();
    void FullCheckBtnClick();
    void engBtnClick();
    void secondlangBtnClick();

    void ApplyLanguage(const UnicodeString& suffix);

    // The form's controls, in its order.
    TImage* background = nullptr;
    TALProgressBar* file_progress = nullptr;
    TImgBtn* CloseBtn = nullptr;
    TALProgressBar* total_progress = nullptr;
    TImgBtn* MinBtn = nullptr;
    TImgBtn* WebsiteBtn = nullptr;
    TImgBtn* ForumBtn = nullptr;
    TImgBtn* FbBtn = nullptr;
    TImgBtn* CpBtn = nullptr;
    TLabel* downloadStatus = nullptr;
    TImgBtn* StartBtn = nullptr;
    TImgBtn* FullCheckBtn = nullptr;
    TLabel* lblStatus = nullptr;
    TImgBtn* engBtn = nullptr;
    TImgBtn* secondlangBtn = nullptr;
    TLabel* speedStatus = nullptr;
    TPanel* Panel1 = nullptr;

    // What tests and the other window read.
    HWND Handle() const { return hwnd_; }
    bool IsBackdrop() const;
    const Mask& DragMask() const { return FMask; }
    const Mask& Region() const { return region_; }
    const TStringList& Texts() const { return FTexts; }
    int Language() const { return FLanguage; }
    TDownloaderThread* Job() const { return FJob.get(); }
    const WindowEnvironment& Environment() const { return *environment_; }
    const SkinForm& Form() const { return form_; }
    unsigned Dpi() const { return dpi_; }
    // The backdrop's pixels as handed to the window system: premultiplied for
    // a layered window, straight where the window is cut to its alpha instead.
    const Picture& BackdropPixels() const { return backdropPixels_; }
    bool BackdropLayered() const { return backdropLayered_; }
    bool KeyedByRegion() const { return keyedByRegion_; }
    // The foreground's picture as it paints it, at the window's size.
    Picture ForegroundPixels();
    // The font family a label's face name is drawn with.
    UnicodeString FontFamily(const UnicodeString& face) const;
    // The font a label is drawn with at the window's scale (owned by the window).
    HFONT LabelFont(const TLabel& label);
    // Client coordinates: true where the foreground drags the windows.
    bool HitDragArea(POINT clientPos) const;
    // A control's repaint request.
    void ControlChanged(const TControl& control);
    // A label's hint changed: the tooltip over it shows the new one.
    void HintChanged(const TLabel& label);

    static constexpr wchar_t kClassName[] = L"KorvessaLauncherWindow";

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  private:
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    void BindControls();
    TControl* Find(const std::string& name) const;
    void BackdropCreate();
    void SetupBackdrop();
    void FirstPaintEnded();
    void ForegroundCreate();
    void RegisterFonts();
    void ShapeForeground();
    void BuildDragMask();
    void StartJob(JobSwitches switches);
    void OpenAddress(std::string_view address);
    void SwitchLanguage(const TImgBtn* button);
    void RunCommand(WindowCommand command, const TImgBtn* button);
    // Painting.
    void Paint(HDC dc);
    void ComposeForeground();
    void DrawLabels(HDC dc);
    // Input.
    LRESULT WMNCHitTest(LPARAM lParam);
    // The launcher's own drag, where the system's would lag (under Wine).
    void BeginDrag(POINT screen);
    void DragTo(POINT client);
    void WMMove();
    void MouseMove(POINT clientPos);
    void MouseLeave();
    void MouseDown(POINT clientPos);
    void MouseUp(POINT clientPos);
    TImgBtn* ButtonAt(POINT clientPos) const;
    void DpiChanged(unsigned dpi, const RECT* suggested);
    // A length in form units at the window's dots per inch.
    int Px(int value) const;
    korv::Scale Scaling() const;
    std::vector<ShapeControl> ShapeControls() const;

    std::shared_ptr<const WindowEnvironment> environment_;
    HWND hwnd_ = nullptr;
    ITaskbar* FTaskbar = nullptr;
    std::unique_ptr<ITaskbar> taskbarOwner_;
    TStringList FTexts;
    int FLanguage = 0;
    TPngPack FPack;
    Mask FMask;
    std::unique_ptr<TDownloaderThread> FJob;

    SkinForm form_;
    std::vector<std::unique_ptr<TControl>> controls_;
    unsigned dpi_ = 96;
    Picture backdropPicture_;  // image -1 at 96 dots per inch
    Picture backdropPixels_;
    bool backdropLayered_ = false;
    bool backdropUpdated_ = false;  // the layered backdrop holds its picture
    bool keyedByRegion_ = false;    // the foreground's colour key done by its region
    // Under Wine with a window manager, a drag from a caption hit test is the
    // manager's, and Wine reports the window's move only when it ends: the
    // other window would follow only then. There the windows drag themselves.
    bool dragsItself_ = false;
    bool dragging_ = false;
    POINT dragOffset_{0, 0};  // the pointer in the window when the drag began
    Mask region_;
    DibSection canvas_;  // the foreground as painted, at the window's size
    bool canvasStale_ = true;
    std::vector<HFONT> fonts_;
    std::vector<UnicodeString> fontFaces_;
    std::vector<std::pair<UnicodeString, UnicodeString>> families_;  // face -> family
    TImgBtn* hover_ = nullptr;
    TImgBtn* pressed_ = nullptr;
    bool tracking_ = false;
    std::unique_ptr<Tooltip> hints_;
    std::function<void()> firstPaintEnded_;
};

extern TMainForm* MainForm;
extern TMainForm* MainFormFG;

// Registers the windows' class once per process.
void RegisterMainFormClass();

}  // namespace korv
