#include <cerrno>
#include <cstring>

#include "platform/SystemError.h"

namespace korv {

SystemError SystemError::Last() {
    return FromCode(errno);
}

SystemError SystemError::FromCode(int code) {
    // strerror is not thread-safe; the GNU strerror_r returns its own buffer or ours.
    char buffer[256];
    return SystemError{code, ::strerror_r(code, buffer, sizeof buffer)};
}

}  // namespace korv
