#pragma once
// A failure the operating system reported: its own code (errno on POSIX,
// GetLastError on Windows) and the system's text for it, in UTF-8. Causes shown
// to players and operators carry the text; tests compare the part of a cause
// before it, since the text differs by platform.

#include <string>

namespace korv {

struct SystemError {
    int code = 0;
    std::string text;

    explicit operator bool() const { return code != 0; }

    // The calling thread's last error (errno / GetLastError()).
    static SystemError Last();
    // The text for a code of this platform's kind.
    static SystemError FromCode(int code);
};

}  // namespace korv
