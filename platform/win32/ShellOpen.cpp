#include "platform/win32/ShellOpen.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include "platform/WindowsText.h"

namespace korv::win32 {

namespace {

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    // Text shorter than the prefix cannot match, and this check also keeps the loop inside text.
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

bool IsWebAddress(std::string_view utf8Url) {
    return StartsWithIgnoringCase(utf8Url, "http://") ||
           StartsWithIgnoringCase(utf8Url, "https://");
}

void OpenAddressInShell(const std::string& utf8Url) {
    if (!IsWebAddress(utf8Url)) return;
    ::ShellExecuteW(nullptr, L"open", WideText(utf8Url).c_str(), nullptr, nullptr, SW_SHOW);
}

}  // namespace korv::win32
