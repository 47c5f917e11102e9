/*
 * Builds a SystemError on Windows from a system or HRESULT code. FormatMessageW supplies the
 * system text, which is trimmed of its trailing line break and converted to UTF-8; a code without
 * system text gets a numeric text instead.
 */
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/SystemError.h"

namespace korv {

SystemError SystemError::Last() {
    return FromCode(static_cast<int>(::GetLastError()));
}

SystemError SystemError::FromCode(int code) {
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its pointer
    // through the cast argument; LocalFree releases it.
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
        // The first call measures the UTF-8 length; the second fills a string of that size.
        const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(end), nullptr, 0,
                                                nullptr, nullptr);
        utf8.resize(static_cast<size_t>(bytes));
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(end), utf8.data(), bytes, nullptr,
                              nullptr);
    }
    ::LocalFree(text);
    if (utf8.empty()) {
        // HRESULTs (the certificate checks' CERT_E_...) are read in hexadecimal.
        const auto value = static_cast<unsigned long>(static_cast<DWORD>(code));
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08lX", value);
        // Codes with the top bit set show as eight hex digits, e.g. "error 0x80000000"; smaller
        // ones show in decimal, e.g. "error 5".
        utf8 = "error " + (value >= 0x80000000ul ? std::string(hex) : std::to_string(value));
    }
    return SystemError{code, std::move(utf8)};
}

}  // namespace korv
