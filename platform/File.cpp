/*
 * Builds the EFileError message from what, the quoted path and the system's text for the error
 * code, then throws it.
 */
#include "File.h"

#include "Exception.h"
#include "SystemError.h"

namespace korv {

void ThrowFileError(std::string_view what, const std::string& path, int error) {
    std::string message(what);
    message.append(" \"").append(path).append("\". ").append(SystemError::FromCode(error).text);
    throw EFileError(message);
}

}  // namespace korv
