/*
 * Shows message boxes with MessageBoxW and no owner window; exceptions become error boxes
 * captioned with the title kept at construction.
 */
#include "platform/win32/BoxSink.h"

#include <windows.h>

namespace korv::win32 {

namespace {

// UTF-16 both: the API reads the text in place.
const wchar_t* Wide(const UnicodeString& text) {
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

}  // namespace

Win32MessageSink::Win32MessageSink(UnicodeString applicationTitle)
    : title_(std::move(applicationTitle)) {}

int Win32MessageSink::Show(const UnicodeString& text, const UnicodeString& caption,
                           unsigned flags) {
    // Returns MessageBoxW's result unchanged: the id of the button pressed, or 0 when no box could
    // be shown.
    return ::MessageBoxW(nullptr, Wide(text), Wide(caption), flags);
}

void Win32MessageSink::ShowException(const UnicodeString& message) {
    Show(message, title_, MB_ICONERROR);
}

}  // namespace korv::win32
