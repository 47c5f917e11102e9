// Commands and events: dragging the two windows as one, the buttons, and the
// news panel's navigation rules.
#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTextBrowser>
#include <QUrl>
#include <algorithm>

#include "components/ALProgressBar.h"
#include "components/ImgBtn.h"
#include "components/Label.h"
#include "config/Settings.h"
#include "platform/Dialogs.h"
#include "platform/FileSystem.h"
#include "platform/GameStart.h"
#include "platform/Process.h"
#include "platform/gui/QtText.h"
#include "window/MainWnd.h"

namespace korv {

// --- dragging ---------------------------------------------------------------

void TMainForm::mousePressEvent(QMouseEvent* event) {
    if (!isEnabled() || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // The hit test: the backdrop drags from anywhere, the foreground from its
    // drag areas only; elsewhere the press is the controls' (or nobody's).
    ForegroundDrag = !IsBackdrop() && HitDragArea(event->position().toPoint());
    if (!IsBackdrop() && !ForegroundDrag) return QWidget::mousePressEvent(event);
    dragging_ = true;
    dragOffset_ = event->position().toPoint();
    event->accept();
}

void TMainForm::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return QWidget::mouseMoveEvent(event);
    // Both windows at once, every step: the window system may report this
    // window's move after the next step has begun.
    const QPoint to = event->globalPosition().toPoint() - dragOffset_;
    for (TMainForm* w : {MainForm, MainFormFG}) {
        if (w && w->pos() != to) w->MoveTo(to);
    }
    if (MainForm) MainForm->raise();
    if (MainFormFG) MainFormFG->raise();
    event->accept();
}

void TMainForm::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_) return QWidget::mouseReleaseEvent(event);
    dragging_ = false;
    event->accept();
}

void TMainForm::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (!isEnabled()) return;
    // The foreground leads only in a drag that began on its drag areas.
    if (!IsBackdrop() && !ForegroundDrag) return;
    // The window system reports each move this program asked for, some of them
    // after the window was sent further: those reports carry nobody along.
    if (IsEcho(pos(), event->spontaneous())) return;
    TMainForm* other = IsBackdrop() ? MainFormFG : MainForm;
    if (!other || other == this) return;
    if (other->pos() != pos()) other->MoveTo(pos());
    // The backdrop owns the foreground: it stays above whatever was raised.
    if (MainForm) MainForm->raise();
    if (MainFormFG) MainFormFG->raise();
}

void TMainForm::MoveTo(QPoint position) {
    if (requested_.size() >= kMaxRequested) requested_.pop_front();
    requested_.push_back(position);
    move(position);
}

bool TMainForm::IsEcho(QPoint position, bool fromWindowSystem) {
    const auto found = std::find(requested_.begin(), requested_.end(), position);
    if (found == requested_.end()) return false;
    // The window system reports requests in order; the ones before it were
    // passed over.
    if (fromWindowSystem) requested_.erase(requested_.begin(), found + 1);
    return true;
}

// --- buttons ----------------------------------------------------------------

void TMainForm::CloseBtnClick() {
    const WindowEnvironment& env = Environment();
    if (env.exitProcess) return env.exitProcess(0);
    // At once: no window is closed and no job awaited.
    ExitProcess(0);
}

void TMainForm::MinBtnClick() {
    if (MainForm) MainForm->showMinimized();
    if (MainFormFG) MainFormFG->showMinimized();
}

void TMainForm::OpenAddress(const QString& address) {
    if (address.isEmpty()) return;
    const WindowEnvironment& env = Environment();
    if (env.openUrl) return env.openUrl(address);
    QDesktopServices::openUrl(QUrl(address));
}

void TMainForm::WebsiteBtnClick() {
    OpenAddress(WebsiteAddress());
}

// The link buttons have no address in the shipped launcher (and are hidden).
void TMainForm::ForumBtnClick() {
    OpenAddress(QString());
}

void TMainForm::FbBtnClick() {
    OpenAddress(QString());
}

void TMainForm::CpBtnClick() {
    OpenAddress(QString());
}

void TMainForm::FullCheckBtnClick() {
    StartBtn->SetEnabled(false);
    FullCheckBtn->SetEnabled(false);
    // The backup switch applies to the first job after start-up only.
    StartJob(false, true);
}

void TMainForm::StartBtnClick() {
    const std::string path = InFolder(Environment().Folder(), AppSettings.GameExe).native();
    if (!IsLoadedModule(path)) {
        const WindowEnvironment& env = Environment();
        std::string reason;
        const bool started = env.startGame ? env.startGame(path, reason) : StartGame(path, reason);
        if (!started) {
            // The player can do something about it (install the game, Wine):
            // say so and stay open.
            MessageBox(U("The game could not be started:\n" + path + "\n" + reason), u"Korvessa",
                       MB_ICONERROR);
            return;
        }
    }
    if (MainForm) MainForm->close();
    QCoreApplication::quit();
}

// --- news panel ---------------------------------------------------------------

void TMainForm::PrepareNewsPanel() {
    FBrowserReady = false;
    FBrowser = new QTextBrowser(this);
    FBrowser->setGeometry(Panel1->geometry());
    FBrowser->setOpenLinks(false);
    FBrowser->setOpenExternalLinks(false);
    FBrowser->hide();
    // A document that has loaded completely shows the panel; later navigations
    // leave it for the desktop's handler (http and https only).
    connect(FBrowser, &QTextBrowser::sourceChanged, this, [this](const QUrl&) {
        FBrowserReady = true;
        Panel1->lower();
        FBrowser->show();
        FBrowser->raise();
        update();
    });
    connect(FBrowser, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (!FBrowserReady) return FBrowser->setSource(url);
        const QString scheme = url.scheme().toLower();
        if (scheme == "http" || scheme == "https") OpenAddress(url.toString());
    });
}

}  // namespace korv
