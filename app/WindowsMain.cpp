// The launcher on Windows: its two windows and the message loop.
#include "winui/Win32.h"
// windows.h first: the headers below need it.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/LaunchOptions.h"
#include "platform/Dialogs.h"
#include "platform/Dispatcher.h"
#include "platform/Exception.h"
#include "platform/FirstPaint.h"
#include "platform/Process.h"
#include "platform/Program.h"
#include "platform/win32/BoxSink.h"
#include "platform/win32/Com.h"
#include "platform/win32/MessageLoopDispatcher.h"
#include "platform/win32/SingleLauncher.h"
#include "platform/win32/WicPng.h"
#include "winui/MainWnd.h"

namespace {

int Launcher(const std::vector<std::string>& args) {
    const auto start = std::chrono::steady_clock::now();
    using namespace korv;
    // The client folder is the launcher's own, whatever folder it was started
    // from; the game inherits it.
    const std::filesystem::path folder = ExecutableFolder();
    SetCurrentDirectoryW(folder.c_str());
    // The taskbar list, the shortcut and the pictures' reader are COM objects
    // used on this thread.
    win32::ComApartment com;
    SetMessageSink(std::make_shared<win32::Win32MessageSink>());
    win32::InstallMessageLoopDispatcher();
    win32::InstallWicPngDecoder();
    // The self-update asks from the job's thread.
    SetTerminateHandler([] { Dispatcher::Instance().Queue(nullptr, [] { PostQuitMessage(0); }); });
    // A malformed --limit-rate: said in a box, and the launcher ends with exit
    // code 1, as it does for a broken settings block.
    try {
        AppLaunchOptions = ParseLaunchOptions(args);
    } catch (const LaunchOptionsError& e) {
        MessageBox(Utf8ToUtf16(e.what()), u"Error", MB_ICONERROR);
        return 1;
    }

    // One launcher per client folder: a second start shows the first one.
    std::optional<win32::SingleLauncher> claim = win32::SingleLauncher::Claim(folder);
    if (!claim) {
        win32::SignalFirst(folder);
        return 0;
    }

    std::optional<FirstPaintWatch> firstPaint;
    if (ExitAfterFirstPaintRequested()) firstPaint.emplace(start, 2);
    auto watchFirstPaint = [&firstPaint](TMainForm* form) {
        if (firstPaint) form->OnFirstPaint([&firstPaint, form] { firstPaint->Painted(form); });
    };
    int code = 0;
    try {
        MainForm = new TMainForm(nullptr);
        watchFirstPaint(MainForm);
        MainForm->FormCreate();
        MainForm->Show();
        claim->SetMainWindow(MainForm->Handle());
        MainFormFG = new TMainForm(MainForm);
        watchFirstPaint(MainFormFG);
        MainFormFG->FormCreate();
        MainFormFG->Show();
        code = win32::RunMessageLoop();
    } catch (...) {
        // Shown by the standard display; the windows stay as far as they were
        // built, and without one there is nothing to wait for.
        try {
            throw;
        } catch (const std::exception& e) {
            ShowException(e);
        } catch (...) {
            ShowException(Exception(""));
        }
        code = MainForm && MainForm->Handle() ? win32::RunMessageLoop() : 1;
    }
    // Freeing the foreground's job waits for the job's thread.
    delete MainFormFG;
    delete MainForm;
    return code;
}

}  // namespace

KORV_PROGRAM_MAIN(Launcher)
