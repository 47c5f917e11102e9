/*
 * Starts a program on POSIX: there is nothing to harden, and body gets argv without argv[0].
 */
#include "Program.h"

namespace korv {

void HardenDllSearch() {}

int RunProgram(int argc, char** argv, ProgramBody body) {
    return body(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}

}  // namespace korv
