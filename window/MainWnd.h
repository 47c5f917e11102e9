#pragma once
// The launcher window: two top-level windows of one class built from one form.
// MainForm, made first, is the backdrop: the skin's background with per-pixel
// alpha and no controls. MainFormFG, owned by it, is the foreground: the
// form's controls, cut to their shape, lying over the backdrop.

#include <QImage>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Units/DownloaderThread.h"
#include "platform/ResourceArchive.h"
#include "skincore/ForegroundRegion.h"
#include "skincore/PngPack.h"
#include "skincore/WindowCommands.h"
#include "window/FormLoader.h"

class QTextBrowser;

namespace korv {

class TImage;
class TImgBtn;
class TALProgressBar;
class TLabel;

// What the windows take from the outside world; tests give their own. The
// foreground shares its owner's.
struct WindowEnvironment {
    const ResourceArchive* archive = nullptr;         // null: the running executable's
    std::filesystem::path folder;                     // empty: the executable's folder
    std::function<void(const QString& url)> openUrl;  // empty: the desktop's handler
    // Starts the game; false with a reason. Empty: StartGame.
    std::function<bool(const std::string& path, std::string& reason)> startGame;
    std::function<std::unique_ptr<ITaskbar>()> makeTaskbar;  // empty: the D-Bus taskbar
    // Ends the process at once (the close button). Empty: ExitProcess.
    std::function<void(int code)> exitProcess;
    // Where and how jobs run beyond the settings. Empty: the launcher's own.
    std::function<JobEnvironment()> jobEnvironment;

    const ResourceArchive& Archive() const;
    std::filesystem::path Folder() const;
};

class TMainForm : public QWidget {
    Q_OBJECT

  public:
    // The foreground takes its owner's environment; a null environment is the
    // launcher's own.
    explicit TMainForm(TMainForm* owner = nullptr,
                       std::shared_ptr<const WindowEnvironment> environment = nullptr);
    ~TMainForm() override;

    // Runs once per window while the application creates it: the backdrop
    // branch for MainForm, the foreground branch otherwise.
    void FormCreate();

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
    QWidget* Panel1 = nullptr;

    // What tests and the other window read.
    bool IsBackdrop() const;
    const Mask& DragMask() const { return FMask; }
    const TStringList& Texts() const { return FTexts; }
    int Language() const { return FLanguage; }
    TDownloaderThread* Job() const { return FJob.get(); }
    const WindowEnvironment& Environment() const { return *environment_; }
    QTextBrowser* Browser() const { return FBrowser; }
    const QImage& BackdropImage() const { return backdrop_; }
    // The foreground's hit test: true where it drags the windows.
    bool HitDragArea(QPoint windowPos) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void BackdropCreate();
    void SetupBackdrop(const Picture& image);
    void ForegroundCreate();
    void BindControls();
    void RegisterFonts();
    void ShapeForeground();
    void BuildDragMask();
    // The controls as the window's shape sees them now.
    std::vector<ShapeControl> ShapeControls() const;
    void PrepareNewsPanel();
    void StartJob(JobSwitches switches);
    void OpenAddress(const QString& address);
    void OpenAddressOf(WindowCommand command);
    void SwitchLanguage(const TImgBtn* button);
    void Run(WindowCommand command);
    // Moves the window and remembers it asked for that place.
    void MoveTo(QPoint position);

    std::shared_ptr<const WindowEnvironment> environment_;
    ITaskbar* FTaskbar = nullptr;
    std::unique_ptr<ITaskbar> taskbarOwner_;
    TStringList FTexts;
    int FLanguage = 0;
    TPngPack FPack{std::nullopt};
    Mask FMask;
    std::unique_ptr<TDownloaderThread> FJob;
    QTextBrowser* FBrowser = nullptr;
    bool FBrowserReady = false;

    LoadedForm form_;
    QImage backdrop_;    // the backdrop's picture, as it paints it
    QPoint dragOffset_;  // pointer position in the window when a drag began
    bool dragging_ = false;
    MoveEchoes echoes_;  // places asked for and not yet reported
};

extern TMainForm* MainForm;
extern TMainForm* MainFormFG;

}  // namespace korv
