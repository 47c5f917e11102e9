// Calls one function of each delay-loaded system library (bcrypt, crypt32,
// secur32): the program imports them only through the delay-load helper, and
// the calls must still work. Exit 0 when all three did.
#include <windows.h>
// After windows.h:
#include <bcrypt.h>
#include <wincrypt.h>
#define SECURITY_WIN32
#include <security.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/Program.h"

namespace {

int CallEach(const std::vector<std::string>&) {
    unsigned char bytes[16];
    const bool random =
        BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
    const HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    if (store) CertCloseStore(store, 0);
    ULONG count = 0;
    PSecPkgInfoW packages = nullptr;
    const bool security = EnumerateSecurityPackagesW(&count, &packages) == SEC_E_OK;
    if (packages) FreeContextBuffer(packages);
    std::printf("bcrypt %d, crypt32 %d, secur32 %d\n", random, store != nullptr, security);
    return random && store && security ? 0 : 1;
}

}  // namespace

KORV_PROGRAM_MAIN(CallEach)
