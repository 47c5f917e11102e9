#pragma once
// Tooltips over rectangles of a window: the status lines' hints, the whole
// failure cause that the amount line shows cut in its middle.

#include "winui/Win32.h"
// windows.h first: the headers below need it.

#include <set>

#include "platform/Text.h"

namespace korv {

class Tooltip {
  public:
    explicit Tooltip(HWND owner);
    ~Tooltip();
    Tooltip(const Tooltip&) = delete;
    Tooltip& operator=(const Tooltip&) = delete;

    // The text shown when the pointer rests in area (client coordinates), for
    // the tool id; the empty text shows none.
    void Set(UINT_PTR id, const RECT& area, const UnicodeString& text);
    // The pointer moved to client position p. Passed on by the window: over a
    // drag area the window gets the non-client moves, which a tip would not see.
    void Relay(POINT p);

  private:
    HWND owner_ = nullptr;
    HWND tip_ = nullptr;
    std::set<UINT_PTR> added_;
};

}  // namespace korv
