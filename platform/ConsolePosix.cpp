/*
 * On POSIX the stream takes the UTF-8 bytes as they are, so nothing is converted or held back.
 */
#include <unistd.h>

#include "Console.h"

namespace korv {

bool IsTerminal(std::FILE* stream) {
    return ::isatty(fileno(stream)) != 0;
}

void WriteText(std::FILE* stream, std::string_view utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
}

void RouteStandardStreams() {}

}  // namespace korv
