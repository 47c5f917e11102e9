/* A "bcrypt.dll" planted beside a program, as an update server could write one
   into a game folder: its random numbers always fail, so a program that loaded
   it instead of the system's shows it. */
#include <windows.h>

__declspec(dllexport) LONG WINAPI
    BCryptGenRandom(void* algorithm, unsigned char* buffer, ULONG size, ULONG flags) {
    (void)algorithm;
    (void)buffer;
    (void)size;
    (void)flags;
    return 1;
}
