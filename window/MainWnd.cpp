#include "MainWnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPainter>
#include <QScreen>
#include <QTextBrowser>

#include "Units/Misc.h"
#include "components/ALProgressBar.h"
#include "components/Image.h"
#include "components/ImgBtn.h"
#include "components/Label.h"
#include "config/LaunchOptions.h"
#include "config/Settings.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/Process.h"
#include "platform/gui/QtPicture.h"
#include "platform/gui/QtText.h"
#include "platform/gui/UnityTaskbar.h"
#include "skincore/ShortcutFields.h"
#include "skincore/UpdateJob.h"

namespace korv {

TMainForm* MainForm = nullptr;
TMainForm* MainFormFG = nullptr;

const ResourceArchive& WindowEnvironment::Archive() const {
    return archive ? *archive : ExecutableArchive();
}

std::filesystem::path WindowEnvironment::Folder() const {
    return folder.empty() ? ExecutableFolder() : folder;
}

TMainForm::TMainForm(TMainForm* owner, std::shared_ptr<const WindowEnvironment> environment)
    : QWidget(owner, owner ? Qt::Tool | Qt::FramelessWindowHint : Qt::FramelessWindowHint),
      environment_(owner         ? owner->environment_
                   : environment ? std::move(environment)
                                 : std::make_shared<const WindowEnvironment>()) {
    form_ = LoadForm(*this, Environment().Archive());
    const SkinForm& f = form_.form;
    setWindowTitle(gui::ToQString(f.caption));
    setFixedSize(f.clientWidth, f.clientHeight);
    BindControls();
    // Centred when first shown, as the form asks.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

TMainForm::~TMainForm() {
    // The news panel first, then the job (freeing it waits for its thread,
    // which ends its transfer within a second).
    delete FBrowser;
    FBrowser = nullptr;
    FJob.reset();
    if (this == MainFormFG) MainFormFG = nullptr;
    if (this == MainForm) MainForm = nullptr;
}

bool TMainForm::IsBackdrop() const {
    return this == MainForm;
}

void TMainForm::BindControls() {
    auto find = [this](const char* name) { return form_.Control(name); };
    background = qobject_cast<TImage*>(find("background"));
    file_progress = qobject_cast<TALProgressBar*>(find("file_progress"));
    CloseBtn = qobject_cast<TImgBtn*>(find("CloseBtn"));
    total_progress = qobject_cast<TALProgressBar*>(find("total_progress"));
    MinBtn = qobject_cast<TImgBtn*>(find("MinBtn"));
    WebsiteBtn = qobject_cast<TImgBtn*>(find("WebsiteBtn"));
    ForumBtn = qobject_cast<TImgBtn*>(find("ForumBtn"));
    FbBtn = qobject_cast<TImgBtn*>(find("FbBtn"));
    CpBtn = qobject_cast<TImgBtn*>(find("CpBtn"));
    downloadStatus = qobject_cast<TLabel*>(find("downloadStatus"));
    StartBtn = qobject_cast<TImgBtn*>(find("StartBtn"));
    FullCheckBtn = qobject_cast<TImgBtn*>(find("FullCheckBtn"));
    lblStatus = qobject_cast<TLabel*>(find("lblStatus"));
    engBtn = qobject_cast<TImgBtn*>(find("engBtn"));
    secondlangBtn = qobject_cast<TImgBtn*>(find("secondlangBtn"));
    speedStatus = qobject_cast<TLabel*>(find("speedStatus"));
    Panel1 = find("Panel1");
    const std::pair<const char*, TImgBtn*> required[] = {
        {"CloseBtn", CloseBtn},     {"MinBtn", MinBtn},
        {"WebsiteBtn", WebsiteBtn}, {"ForumBtn", ForumBtn},
        {"FbBtn", FbBtn},           {"CpBtn", CpBtn},
        {"StartBtn", StartBtn},     {"FullCheckBtn", FullCheckBtn},
        {"engBtn", engBtn},         {"secondlangBtn", secondlangBtn}};
    for (const auto& [name, button] : required) {
        if (!button) throw EFormError(std::string("form: the button ") + name + " is missing");
    }
    if (!background || !file_progress || !total_progress || !downloadStatus || !lblStatus ||
        !speedStatus || !Panel1) {
        throw EFormError("form: a control of the launcher window is missing");
    }
    // The form starts the status index at 1.
    lblStatus->SetTag(1);
    for (TLabel* label : {downloadStatus, lblStatus, speedStatus}) {
        label->SetElided(LabelLayoutFor(label->objectName().toStdString()).elideMiddle);
    }

    for (const SkinControl& control : form_.form.controls) {
        const WindowCommand command = CommandForHandler(control.onClick);
        auto* image = qobject_cast<TImage*>(form_.Control(control.name));
        if (!image || command == WindowCommand::None) continue;
        connect(image, &TImage::clicked, this, [this, command] {
            // An exception from a handler goes to the standard display; the
            // window stays.
            try {
                Run(command);
            } catch (const std::exception& e) {
                ShowException(e);
            }
        });
    }
}

void TMainForm::FormCreate() {
    if (IsBackdrop()) {
        BackdropCreate();
    } else {
        ForegroundCreate();
    }
}

void TMainForm::BackdropCreate() {
    const WindowEnvironment& env = Environment();
    const std::filesystem::path folder = env.Folder();
    if (!LoadSettings(env.Archive(), folder)) {
        QCoreApplication::quit();
        NormalExit(1);
    }
    // A desktop entry is UTF-8 text: a launcher whose path is named otherwise
    // cannot be written into one, and gets none.
    const std::string target = folder.native() + ExecutablePath().filename().native();
    if (!AppSettings.NoShortcut && IsValidUtf8(target)) {
        const ShortcutFields f = MakeShortcutFields(Utf8ToUtf16(target), AppSettings.ShortcutName,
                                                    AppLaunchOptions.Arguments());
        CreateDesktopIcon(f.target, f.name, f.workingFolder, f.description, f.arguments);
    }
    FPack.Load(kImagePackResource, env.Archive());
    Picture image;
    FPack.GetImage(-1, image);
    setFixedSize(image.width, image.height);
    SetupBackdrop(image);
    // The backdrop holds no controls.
    for (auto it = form_.controls.rbegin(); it != form_.controls.rend(); ++it) delete *it;
    form_.controls.clear();
    background = nullptr;
    file_progress = total_progress = nullptr;
    CloseBtn = MinBtn = WebsiteBtn = ForumBtn = FbBtn = CpBtn = StartBtn = FullCheckBtn = nullptr;
    engBtn = secondlangBtn = nullptr;
    downloadStatus = lblStatus = speedStatus = nullptr;
    Panel1 = nullptr;
}

void TMainForm::ForegroundCreate() {
    const WindowEnvironment& env = Environment();
    FPack.Load(kImagePackResource, env.Archive());
    RegisterFonts();
    ApplyLanguage(UnicodeString());
    QImage picture;
    gui::GetImage(FPack, -1, picture);
    background->SetPicture(picture);
    ShapeForeground();
    taskbarOwner_ = env.makeTaskbar ? env.makeTaskbar()
                                    : gui::UnityTaskbar::Create(DesktopId(env.Folder().native()));
    FTaskbar = taskbarOwner_.get();
    if (FTaskbar) FTaskbar->SetProgressState(TBPF_NOPROGRESS);
    StartBtn->SetEnabled(false);
    FullCheckBtn->SetEnabled(false);
    BuildDragMask();
    PrepareNewsPanel();
    StartJob(FirstJobSwitches(AppSettings.Backup));
}

void TMainForm::StartJob(JobSwitches switches) {
    // The previous job has ended (only its end enables the full-check button);
    // freeing it waits for its thread.
    FJob.reset();
    FJob = StartUpdateJob({lblStatus, downloadStatus, speedStatus, file_progress, total_progress,
                           StartBtn, FullCheckBtn, &FTexts},
                          switches, FTaskbar, Environment().jobEnvironment);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // The desktop's close (Alt+F4, the window manager's button) on either
    // window is the close button's: closing one window alone would leave half
    // a launcher with its job running. The launcher's own closes (Start, the
    // end of the application) are not spontaneous.
    if (CommandForClose(event->spontaneous()) == WindowCommand::Close) {
        event->ignore();
        return CloseBtnClick();
    }
    event->accept();
    // Closing the main window ends the application, the foreground with it.
    if (IsBackdrop()) QCoreApplication::quit();
}

}  // namespace korv
