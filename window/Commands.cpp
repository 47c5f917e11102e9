// Commands and events: dragging the two windows as one, the buttons, and the
// news panel's navigation rules.
#include <QApplication>
#include <QDesktopServices>
#include <QMouseEvent>
#include <QTextBrowser>
#include <QUrl>

#include "components/ALProgressBar.h"
#include "components/ImgBtn.h"
#include "components/Label.h"
#include "config/Settings.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/gui/QtText.h"
#include "window/MainWnd.h"

namespace korv {

// --- dragging ---------------------------------------------------------------

void TMainForm::mousePressEvent(QMouseEvent* event) {
    // The hit test: the backdrop drags from anywhere, the foreground from its
    // drag areas only; elsewhere the press is the controls' (or nobody's).
    const bool onDragArea = !IsBackdrop() && HitDragArea(event->position().toPoint());
    if (!PressBeginsDrag(IsBackdrop(), isEnabled(), event->button() == Qt::LeftButton,
                         onDragArea)) {
        return QWidget::mousePressEvent(event);
    }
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
    // The foreground leads only in a drag that began on its drag areas.
    if (!MoveLeads(IsBackdrop(), isEnabled())) return;
    // The window system reports each move this program asked for, some of them
    // after the window was sent further: those reports carry nobody along.
    if (echoes_.IsEcho({pos().x(), pos().y()}, event->spontaneous())) return;
    TMainForm* other = IsBackdrop() ? MainFormFG : MainForm;
    if (!other || other == this) return;
    if (other->pos() != pos()) other->MoveTo(pos());
    // The backdrop owns the foreground: it stays above whatever was raised.
    if (MainForm) MainForm->raise();
    if (MainFormFG) MainFormFG->raise();
}

void TMainForm::MoveTo(QPoint position) {
    echoes_.Asked({position.x(), position.y()});
    move(position);
}

// --- buttons ----------------------------------------------------------------

void TMainForm::Run(WindowCommand command) {
    switch (command) {
        case WindowCommand::Close:
            return CloseBtnClick();
        case WindowCommand::Minimise:
            return MinBtnClick();
        case WindowCommand::Website:
            return WebsiteBtnClick();
        case WindowCommand::Forum:
            return ForumBtnClick();
        case WindowCommand::Facebook:
            return FbBtnClick();
        case WindowCommand::ControlPanel:
            return CpBtnClick();
        case WindowCommand::FullCheck:
            return FullCheckBtnClick();
        case WindowCommand::Start:
            return StartBtnClick();
        case WindowCommand::FirstLanguage:
            return engBtnClick();
        case WindowCommand::SecondLanguage:
            return secondlangBtnClick();
        case WindowCommand::None:
            return;
    }
}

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

void TMainForm::OpenAddressOf(WindowCommand command) {
    const std::string_view address = AddressFor(command);
    OpenAddress(QString::fromUtf8(address.data(), static_cast<qsizetype>(address.size())));
}

void TMainForm::WebsiteBtnClick() {
    OpenAddressOf(WindowCommand::Website);
}

void TMainForm::ForumBtnClick() {
    OpenAddressOf(WindowCommand::Forum);
}

void TMainForm::FbBtnClick() {
    OpenAddressOf(WindowCommand::Facebook);
}

void TMainForm::CpBtnClick() {
    OpenAddressOf(WindowCommand::ControlPanel);
}

void TMainForm::FullCheckBtnClick() {
    StartBtn->SetEnabled(false);
    FullCheckBtn->SetEnabled(false);
    StartJob(FullCheckJobSwitches());
}

void TMainForm::StartBtnClick() {
    const std::string path = InFolder(Environment().Folder(), AppSettings.GameExe).native();
    GameStarter starter;
    starter.start = Environment().startGame;
    if (!RunStartRule(path, starter)) return;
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
