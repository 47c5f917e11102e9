#include <windows.h>

#include <string>

#include "platform/SystemError.h"

namespace korv {

SystemError SystemError::Last() {
    return FromCode(static_cast<int>(::GetLastError()));
}

SystemError SystemError::FromCode(int code) {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string utf8;
    if (n > 0) {
        DWORD end = n;
        // The system's texts end with ".\r\n"; a cause goes on one line.
        while (end > 0 &&
               (text[end - 1] == L'\r' || text[end - 1] == L'\n' || text[end - 1] == L' '))
            --end;
        const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(end), nullptr, 0,
                                                nullptr, nullptr);
        utf8.resize(static_cast<size_t>(bytes));
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(end), utf8.data(), bytes, nullptr,
                              nullptr);
    }
    ::LocalFree(text);
    if (utf8.empty()) utf8 = "error " + std::to_string(static_cast<unsigned long>(code));
    return SystemError{code, std::move(utf8)};
}

}  // namespace korv
