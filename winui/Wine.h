#pragma once
// Whether the program runs under Wine, which renders some window kinds
// differently from Windows; the window takes another path only where it must.

namespace korv {

// Asked of ntdll, which exports wine_get_version only under Wine.
bool RunningUnderWine();

}  // namespace korv
