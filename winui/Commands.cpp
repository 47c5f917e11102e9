// Commands and events: the window messages, dragging the two windows as one,
// and the buttons.
#include "winui/Win32.h"
// windows.h first: the headers below need it.

#include <windowsx.h>

#include "config/Settings.h"
#include "platform/Dialogs.h"
#include "platform/FileSystem.h"
#include "platform/GameStart.h"
#include "platform/Process.h"
#include "platform/WindowsText.h"
#include "platform/win32/ShellOpen.h"
#include "winui/MainWnd.h"

namespace korv {

// WM_NCCREATE is the first message carrying the this pointer given to CreateWindowExW; it is kept
// in GWLP_USERDATA for later messages. Before that, and once the destructor has set the slot to 0,
// messages go to DefWindowProcW.
LRESULT CALLBACK TMainForm::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* form = static_cast<TMainForm*>(create->lpCreateParams);
        // Set here because CreateWindowExW has not returned yet and Dispatch already needs hwnd_.
        form->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<TMainForm*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!form) return DefWindowProcW(hwnd, message, wParam, lParam);
    return form->Dispatch(message, wParam, lParam);
}

// Cases that return keep the message from DefWindowProcW; cases that break pass it on.
LRESULT TMainForm::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCHITTEST:
            return WMNCHitTest(lParam);
        case WM_NCLBUTTONDOWN:
            // A press on a drag area (the hit test said so) begins the system's
            // move of this window; the flag is set at the press only.
            if (wParam == HTCAPTION &&
                PressBeginsDrag(IsBackdrop(), IsWindowEnabled(hwnd_) != FALSE, true, true) &&
                dragsItself_) {
                // Only when dragsItself_ does the form move itself under capture; otherwise
                // DefWindowProcW starts the system move. lParam is in screen coordinates here.
                BeginDrag(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
                return 0;
            }
            break;
        case WM_MOVE:
            WMMove();
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd_, &ps);
            Paint(dc);
            EndPaint(hwnd_, &ps);
            FirstPaintEnded();
            return 0;
        }
        case WM_ERASEBKGND:
            // Nonzero says the background is erased, so the system draws none before Paint.
            return 1;
        case WM_MOUSEMOVE:
            if (dragging_) {
                // While dragging, a move neither relays hints nor changes the hovered button.
                DragTo(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
                return 0;
            }
            if (hints_) hints_->Relay(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            MouseMove(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_NCMOUSEMOVE:
            if (hints_) {
                POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                // Non-client coordinates are screen ones; over a drag area the hit test gives
                // HTCAPTION, so hints there arrive only by this message.
                ScreenToClient(hwnd_, &p);
                hints_->Relay(p);
            }
            break;
        case WM_MOUSELEAVE:
            // The leave ends the TrackMouseEvent request, so the next WM_MOUSEMOVE arms it again.
            tracking_ = false;
            MouseLeave();
            return 0;
        case WM_LBUTTONDOWN:
            PressBeginsDrag(IsBackdrop(), IsWindowEnabled(hwnd_) != FALSE, true, false);
            MouseDown(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_LBUTTONUP:
            // A release that ends a self-drag is not a click.
            if (dragging_) {
                dragging_ = false;
                ReleaseCapture();
                return 0;
            }
            MouseUp(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_CAPTURECHANGED:
            // lParam is the window taking the capture; another window taking it abandons the drag
            // and the press, and Release(false) means no click runs.
            if (reinterpret_cast<HWND>(lParam) != hwnd_) dragging_ = false;
            if (pressed_ && reinterpret_cast<HWND>(lParam) != hwnd_) {
                pressed_->Release(false);
                pressed_ = nullptr;
            }
            return 0;
        case WM_TIMER:
            for (const auto& c : controls_) {
                // Timer ids are the buttons' addresses, as ForegroundCreate sets them.
                if (reinterpret_cast<UINT_PTR>(c.get()) != wParam) continue;
                if (auto* button = dynamic_cast<TImgBtn*>(c.get())) button->Tick();
            }
            return 0;
        case WM_DPICHANGED:
            // LOWORD is the new horizontal DPI; lParam is the suggested window rectangle.
            DpiChanged(LOWORD(wParam), reinterpret_cast<const RECT*>(lParam));
            return 0;
        case WM_CLOSE:
            // Alt+F4 or the taskbar's menu, on either window.
            RunCommand(CommandForClose(true), nullptr);
            // Returning 0 keeps DefWindowProcW from destroying the window; the command decides
            // what happens.
            return 0;
        case WM_DESTROY:
            // Only the backdrop ends the message loop; destroying the foreground alone leaves it
            // running.
            if (IsBackdrop()) PostQuitMessage(0);
            return 0;
        case WM_NCDESTROY:
            hwnd_ = nullptr;
            break;
        default:
            break;
    }
    return DefWindowProcW(hwnd_, message, wParam, lParam);
}

// --- dragging ---------------------------------------------------------------

LRESULT TMainForm::WMNCHitTest(LPARAM lParam) {
    // 0 is HTNOWHERE: a disabled window neither drags nor gets clicks.
    if (!IsWindowEnabled(hwnd_)) return 0;
    // The backdrop drags from anywhere, the foreground from its drag areas
    // only; elsewhere the mouse is the controls' (or nobody's).
    if (IsBackdrop()) return HTCAPTION;
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ScreenToClient(hwnd_, &p);
    return HitDragArea(p) ? HTCAPTION : HTCLIENT;
}

void TMainForm::WMMove() {
    // The foreground leads only in a drag that began on its drag areas.
    if (!MoveLeads(IsBackdrop(), IsWindowEnabled(hwnd_) != FALSE)) return;
    RECT r;
    if (!GetWindowRect(hwnd_, &r)) return;
    TMainForm* other = IsBackdrop() && MainFormFG ? MainFormFG : MainForm;
    // The backdrop carries the foreground and the foreground the backdrop; with no foreground,
    // other is this itself and nothing moves.
    if (!other || other == this || !other->hwnd_) return;
    RECT o;
    // A window already at the place ends the echo: moving the other sends it WM_MOVE, which would
    // move this one back. With the backdrop moved to (100, 50), the foreground follows, and if its
    // WM_MOVE gets this far it finds the backdrop at (100, 50) and stops.
    if (GetWindowRect(other->hwnd_, &o) && o.left == r.left && o.top == r.top) return;
    SetWindowPos(other->hwnd_, HWND_TOP, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    // The backdrop owns the foreground: it stays above whatever was raised.
    if (MainFormFG && MainFormFG->hwnd_) {
        SetWindowPos(MainFormFG->hwnd_, HWND_TOP, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

void TMainForm::BeginDrag(POINT screen) {
    RECT r;
    if (!GetWindowRect(hwnd_, &r)) return;
    // Offset from the window's corner to the cursor, kept through the drag: a press at (300, 200)
    // on a window at (250, 180) gives (50, 20).
    dragOffset_ = POINT{screen.x - r.left, screen.y - r.top};
    dragging_ = true;
    // Capture keeps the mouse moves coming when the cursor leaves the window.
    SetCapture(hwnd_);
}

void TMainForm::DragTo(POINT client) {
    POINT screen = client;
    // Moves arrive in client coordinates; the window corner is cursor minus offset, so with offset
    // (50, 20) and the cursor at (400, 260) on screen it goes to (350, 240), keeping the pressed
    // point under the cursor.
    ClientToScreen(hwnd_, &screen);
    // This window moves; its WM_MOVE carries the other along by the rules.
    SetWindowPos(hwnd_, nullptr, screen.x - dragOffset_.x, screen.y - dragOffset_.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// --- buttons ----------------------------------------------------------------

TImgBtn* TMainForm::ButtonAt(POINT p) const {
    // The last control drawn is the one on top.
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
        auto* button = dynamic_cast<TImgBtn*>(it->get());
        if (!button || !button->IsVisible()) continue;
        const Rect b = button->Bounds();
        // Bounds go through Px and are half-open: a point on the right or bottom edge is outside.
        if (p.x >= Px(b.left) && p.x < Px(b.right) && p.y >= Px(b.top) && p.y < Px(b.bottom)) {
            return button;
        }
    }
    return nullptr;
}

void TMainForm::MouseMove(POINT p) {
    if (!tracking_) {
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd_, 0};
        // Armed once per entry; WM_MOUSELEAVE clears tracking_ again.
        tracking_ = TrackMouseEvent(&track) != FALSE;
    }
    TImgBtn* over = ButtonAt(p);
    if (over == hover_) return;
    if (hover_) hover_->Leave();
    hover_ = over;
    if (hover_) hover_->Enter();
}

void TMainForm::MouseLeave() {
    if (hover_) hover_->Leave();
    hover_ = nullptr;
}

void TMainForm::MouseDown(POINT p) {
    pressed_ = ButtonAt(p);
    if (!pressed_) return;
    // Capture makes a release off the window still reach MouseUp.
    SetCapture(hwnd_);
    pressed_->Press();
}

void TMainForm::MouseUp(POINT p) {
    TImgBtn* button = pressed_;
    // Cleared before ReleaseCapture: the WM_CAPTURECHANGED it sends then finds no pressed button
    // and does not release it a second time with false.
    pressed_ = nullptr;
    if (GetCapture() == hwnd_) ReleaseCapture();
    if (!button) return;
    // Release is told whether the cursor is still over the button and says whether the press
    // counts as a click; only then does its command run.
    if (button->Release(ButtonAt(p) == button)) {
        RunCommand(CommandForHandler(button->OnClick()), button);
    }
}

void TMainForm::RunCommand(WindowCommand command, const TImgBtn* button) {
    using Handler = void (TMainForm::*)();
    Handler handler = nullptr;
    switch (command) {
        case WindowCommand::None:
            return;
        case WindowCommand::Close:
            handler = &TMainForm::CloseBtnClick;
            break;
        case WindowCommand::Minimise:
            handler = &TMainForm::MinBtnClick;
            break;
        case WindowCommand::Website:
            handler = &TMainForm::WebsiteBtnClick;
            break;
        case WindowCommand::Forum:
            handler = &TMainForm::ForumBtnClick;
            break;
        case WindowCommand::Facebook:
            handler = &TMainForm::FbBtnClick;
            break;
        case WindowCommand::ControlPanel:
            handler = &TMainForm::CpBtnClick;
            break;
        case WindowCommand::FullCheck:
            handler = &TMainForm::FullCheckBtnClick;
            break;
        case WindowCommand::Start:
            handler = &TMainForm::StartBtnClick;
            break;
        case WindowCommand::FirstLanguage:
        case WindowCommand::SecondLanguage:
            // Both language commands go by the sending button: secondlangBtn switches to its
            // language, any other button, or none, to engBtn's.
            handler =
                button == secondlangBtn ? &TMainForm::secondlangBtnClick : &TMainForm::engBtnClick;
            break;
    }
    // An exception from a handler goes to the standard display; the window
    // stays.
    try {
        (this->*handler)();
    } catch (const std::exception& e) {
        ShowException(e);
    }
}

void TMainForm::CloseBtnClick() {
    const WindowEnvironment& env = Environment();
    // The environment's exitProcess hook, when set, replaces ExitProcess.
    if (env.exitProcess) return env.exitProcess(0);
    // At once: no window is closed and no job awaited.
    ExitProcess(0);
}

void TMainForm::MinBtnClick() {
    // The foreground, owned by the backdrop, goes with it.
    if (MainForm && MainForm->hwnd_) ShowWindow(MainForm->hwnd_, SW_MINIMIZE);
}

void TMainForm::OpenAddress(std::string_view address) {
    // Empty addresses open nothing; the openUrl hook, when set, takes the place of the shell.
    if (address.empty()) return;
    const WindowEnvironment& env = Environment();
    if (env.openUrl) return env.openUrl(std::string(address));
    win32::OpenAddressInShell(std::string(address));
}

void TMainForm::WebsiteBtnClick() {
    OpenAddress(AddressFor(WindowCommand::Website));
}

// The link buttons have no address in the shipped launcher (and are hidden).
void TMainForm::ForumBtnClick() {
    OpenAddress(AddressFor(WindowCommand::Forum));
}

void TMainForm::FbBtnClick() {
    OpenAddress(AddressFor(WindowCommand::Facebook));
}

void TMainForm::CpBtnClick() {
    OpenAddress(AddressFor(WindowCommand::ControlPanel));
}

void TMainForm::FullCheckBtnClick() {
    // Both are disabled before the job starts, so neither can start another meanwhile.
    StartBtn->SetEnabled(false);
    FullCheckBtn->SetEnabled(false);
    StartJob(FullCheckJobSwitches());
}

void TMainForm::StartBtnClick() {
    // The game lies in the environment's folder under the settings' GameExe name.
    const std::string path = PathToUtf8(InFolder(Environment().Folder(), AppSettings.GameExe));
    GameStarter starter;
    starter.start = Environment().startGame;
    if (!RunStartRule(path, starter)) return;
    // Closing the main window ends the message loop; the foreground goes with
    // its owner.
    if (MainForm && MainForm->hwnd_) DestroyWindow(MainForm->hwnd_);
}

}  // namespace korv
