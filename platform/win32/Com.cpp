#include "platform/win32/Com.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <objbase.h>

namespace korv::win32 {

ComApartment::ComApartment() {
    // S_FALSE (already initialised the same way) counts too: it needs its
    // own CoUninitialize.
    initialised_ = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

ComApartment::~ComApartment() {
    if (initialised_) ::CoUninitialize();
}

}  // namespace korv::win32
