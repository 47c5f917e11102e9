#include <windows.h>

#include "Console.h"
#include "Program.h"
#include "WindowsText.h"

namespace korv {

void HardenDllSearch() {
    ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Takes the working folder out of the search of the older calls too.
    ::SetDllDirectoryW(L"");
}

int RunProgram(int argc, wchar_t** argv, ProgramBody body) {
    HardenDllSearch();
    RouteStandardStreams();
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(TextFromWide(argv[i]));
    return body(args);
}

}  // namespace korv
