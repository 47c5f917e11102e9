/*
 * Wraps a common-controls tooltip window that shows hints over client rectangles of its owner, one
 * tool per id. The constructor creates the tip window, Set adds, moves, retexts or removes a tool,
 * and added_ keeps the ids the tip currently holds so Set knows which message to send. Relay
 * passes the owner's pointer moves on so the tip can show. If creating the tip window failed, Set
 * and Relay do nothing.
 */
#include "winui/Tooltip.h"

#include <commctrl.h>

#include <string>

namespace korv {

Tooltip::Tooltip(HWND owner) : owner_(owner) {
    INITCOMMONCONTROLSEX init{sizeof(init), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&init);
    tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
    // A cause may be long: the tip breaks it into lines rather than running
    // off the screen.
    if (tip_) SendMessageW(tip_, TTM_SETMAXTIPWIDTH, 0, 600);
}

Tooltip::~Tooltip() {
    if (tip_) DestroyWindow(tip_);
}

void Tooltip::Set(UINT_PTR id, const RECT& area, const UnicodeString& text) {
    if (!tip_) return;
    std::wstring wide(text.begin(), text.end());
    TTTOOLINFOW info{};
    info.cbSize = sizeof(info);
    info.uFlags = 0;
    info.hwnd = owner_;
    info.uId = id;
    info.rect = area;
    info.lpszText = wide.data();
    const bool added = added_.count(id) != 0;
    if (text.empty()) {
        if (added) SendMessageW(tip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
        added_.erase(id);
        return;
    }
    if (!added) {
        // The id is recorded only when the add succeeds, so a failed add is tried again on the
        // next Set.
        if (SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info))) added_.insert(id);
        return;
    }
    // A tool already added gets its rectangle and text updated in place rather than being added
    // twice.
    SendMessageW(tip_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&info));
    SendMessageW(tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

}  // namespace korv

namespace korv {

void Tooltip::Relay(POINT p) {
    if (!tip_ || added_.empty()) return;
    MSG msg{};
    msg.hwnd = owner_;
    msg.message = WM_MOUSEMOVE;
    msg.lParam = MAKELPARAM(p.x, p.y);
    msg.time = GetMessageTime();
    msg.pt = p;
    ClientToScreen(owner_, &msg.pt);
    SendMessageW(tip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&msg));
}

}  // namespace korv
