// Programs with known imports, for the check of the programs' imports: each
// build of this file calls what its definitions ask for.
#include <windows.h>
// bcrypt.h needs windows.h before it.
#include <bcrypt.h>

#ifdef KORV_SAMPLE_FOREIGN
extern "C" __declspec(dllimport) int korv_sample_value();
#endif

int wmain() {
    int status = 0;
#ifdef KORV_SAMPLE_BCRYPT
    unsigned char bytes[4];
    status |= BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0;
#endif
#ifdef KORV_SAMPLE_FOREIGN
    status |= korv_sample_value() != 1;
#endif
    return status;
}
