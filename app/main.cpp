// The launcher: the application, its two windows and the event loop.
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Units/Misc.h"
#include "config/LaunchOptions.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/LoaderPaths.h"
#include "platform/Process.h"
#include "platform/gui/BundledRuntime.h"
#include "platform/gui/FirstPaint.h"
#include "platform/gui/GuiMessageSink.h"
#include "platform/gui/QtDispatcher.h"
#include "platform/gui/SingleInstance.h"
#include "window/MainWnd.h"

int main(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    using namespace korv;
    // The loader read its search path before main; one naming the client
    // folder loads what a manifest put there.
    RestartWithoutFolderSearchPaths(ExecutableFolder().native(), argv);
    // The two windows are placed over each other, which Wayland does not let a
    // program do: where an X server is at hand (XWayland too), use it.
    if (!std::getenv("QT_QPA_PLATFORM") && std::getenv("DISPLAY")) {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    // The client folder is the launcher's own, whatever folder it was started
    // from; the game inherits it.
    const std::filesystem::path folder = ExecutableFolder();
    if (::chdir(folder.c_str()) != 0) std::perror(folder.c_str());
    gui::UseEarlierBundlePluginsUntilUpdated(folder);

    // The launcher's one option, read before Qt takes its own out of argv.
    std::optional<std::string> optionError;
    try {
        if (argc > 1) AppLaunchOptions = ParseLaunchOptions({argv + 1, argv + argc});
    } catch (const LaunchOptionsError& e) {
        optionError = e.what();
    }

    // Each client folder's launcher is its own application on the desktop: its
    // menu entry's name is the windows' WM_CLASS instance (Qt's "-name").
    std::string desktopId = DesktopId(folder.native());
    std::vector<char*> args(argv, argv + argc);
    char nameOption[] = "-name";
    args.insert(args.begin() + (argc > 0 ? 1 : 0), {nameOption, desktopId.data()});
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    QApplication app(count, args.data());
    QApplication::setApplicationName(QStringLiteral("Korvessa"));
    QGuiApplication::setDesktopFileName(QString::fromStdString(desktopId));
    gui::QtDispatcher dispatcher;
    SetMessageSink(std::make_shared<gui::GuiMessageSink>());
    // The self-update asks from the job's thread.
    SetTerminateHandler(
        [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); });
    // A malformed --limit-rate: said in a box, and the launcher ends with exit
    // code 1, as it does for a broken settings block.
    if (optionError) {
        MessageBox(Utf8ToUtf16(*optionError), u"Error", MB_ICONERROR);
        return 1;
    }

    // One launcher per client folder: a second start shows the first one.
    const bool first = gui::ClaimOrRaise(folder, [] {
        for (TMainForm* w : {MainForm, MainFormFG}) {
            if (!w) continue;
            w->showNormal();
            w->raise();
            w->activateWindow();
        }
    });
    if (!first) return 0;

    int code = 0;
    try {
        MainForm = new TMainForm(nullptr);
        MainForm->FormCreate();
        MainForm->show();
        MainFormFG = new TMainForm(MainForm);
        MainFormFG->FormCreate();
        MainFormFG->show();
        if (ExitAfterFirstPaintRequested()) gui::ExitAfterFirstPaint(start, {MainForm, MainFormFG});
        code = QApplication::exec();
    } catch (const std::exception& e) {
        ShowException(e);
        code = QApplication::exec();
    } catch (...) {
        ShowException(Exception(""));
        code = QApplication::exec();
    }
    // The foreground is the backdrop's child and goes with it; freeing its job
    // waits for the job's thread.
    delete MainForm;
    return code;
}
