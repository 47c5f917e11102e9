# Cross-compiles for 64-bit Windows with Debian's MinGW-w64. The "-posix"
# compilers are named explicitly: the unsuffixed names may be the win32-threads
# variant, which has no std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KORV_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KORV_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KORV_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${KORV_MINGW_TRIPLET}-windres)

# Headers, libraries and packages come from the target's root (and the prefix
# the top-level adds), never from the build machine; programs from the machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${KORV_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives only: Debian's MinGW zlib, for one, ships an import library
# beside its archive.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# Each program is one .exe that needs only Windows' own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# Test programs and discovery run under Wine. The libraries' own builds run
# nothing, so they leave it out.
if(NOT KORV_NO_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
endif()
