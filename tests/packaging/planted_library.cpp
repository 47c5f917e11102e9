// What a spoofed server would plant in the launcher's runtime: a library whose
// constructor runs in whatever loads it. Here it only leaves a mark.
#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void LeaveMark() {
    const char* marker = std::getenv("KORV_PLANTED_MARKER");
    if (!marker) return;
    if (std::FILE* f = std::fopen(marker, "a")) {
        std::fputs("loaded\n", f);
        std::fclose(f);
    }
}

}  // namespace
