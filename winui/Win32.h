#pragma once
// <windows.h> for the window's files, without the macros that would hide the
// platform layer's own names (MessageBox, MB_*, IDOK, RT_*). Included first,
// before any platform header.

#include <windows.h>

#undef MessageBox
#undef MB_OK
#undef MB_ICONERROR
#undef MB_ICONWARNING
#undef MB_ICONINFORMATION
#undef IDOK
#undef RT_STRING
#undef RT_RCDATA
