#include "winui/Wine.h"

#include "winui/Win32.h"
// windows.h first: the headers below need it.

namespace korv {

bool RunningUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace korv
