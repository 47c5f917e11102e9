#pragma once
// Text for the user's terminal, or whatever the output was sent to: UTF-8
// bytes into a pipe or a file; on a Windows console the same text as UTF-16,
// so no code page ever stands between the program's text and the screen.

#include <cstdio>
#include <string_view>

namespace korv {

// True when the stream is a terminal (a Windows console).
bool IsTerminal(std::FILE* stream);

// Writes UTF-8 text to the stream; a character cut between two calls is kept
// until its end arrives.
void WriteText(std::FILE* stream, std::string_view utf8);

// Sends std::cout and std::cerr through WriteText. Called once at a program's
// start; on POSIX they already write bytes and nothing changes.
void RouteStandardStreams();

}  // namespace korv
