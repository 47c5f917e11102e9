#pragma once
// A command-line program's start. KORV_PROGRAM_MAIN(body) defines the system's
// entry point (main; wmain on Windows, linked with -municode) that prepares the
// process and calls body with the arguments after the program's name, as UTF-8.

#include <string>
#include <vector>

namespace korv {

using ProgramBody = int (*)(const std::vector<std::string>& args);

// Windows: libraries are loaded from the system folder only, never from the
// working folder or the program's own (a game folder is written by the update
// server). POSIX: nothing to do, the loader never looks in either.
void HardenDllSearch();

int RunProgram(int argc, char** argv, ProgramBody body);
int RunProgram(int argc, wchar_t** argv, ProgramBody body);

}  // namespace korv

#ifdef _WIN32
#define KORV_PROGRAM_MAIN(body)                      \
    int wmain(int argc, wchar_t** argv) {            \
        return ::korv::RunProgram(argc, argv, body); \
    }
#else
#define KORV_PROGRAM_MAIN(body)                      \
    int main(int argc, char** argv) {                \
        return ::korv::RunProgram(argc, argv, body); \
    }
#endif
