# cmake -DBARE=... -DOUT=... -DSKIN_DIR=... -DPACKSMITH=... [-DSTRIP=<strip>]
#       [-DPATCHELF=<patchelf> -DRUNPATH=<run path>]
#       [-DRUNNER=<wine-run> -DWINE_PREFIX=<dir>] -P FinishLauncher.cmake
#
# Makes a launcher executable from the linked one, BARE (no resources yet):
# copies it, optionally strips it and sets its run path, then appends the skin
# from SKIN_DIR with packsmith. strip and patchelf rewrite the ELF file and would
# drop or bury a resource archive at its end, so the archive always comes last.
# OUT appears complete or not at all. RUNNER (scripts/wine-run) runs a Windows
# PACKSMITH under Wine, which then names the files by Wine's drive Z:.
cmake_minimum_required(VERSION 3.25)

foreach(var BARE OUT SKIN_DIR PACKSMITH)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "FinishLauncher.cmake: ${var} is not set")
    endif()
endforeach()

set(tmp "${OUT}.finishing")
file(REMOVE "${tmp}")
file(COPY_FILE "${BARE}" "${tmp}")
if(STRIP)
    execute_process(COMMAND "${STRIP}" --strip-unneeded "${tmp}" COMMAND_ERROR_IS_FATAL ANY)
endif()
if(DEFINED RUNPATH)
    execute_process(COMMAND "${PATCHELF}" --set-rpath "${RUNPATH}" "${tmp}"
                    COMMAND_ERROR_IS_FATAL ANY)
endif()
set(run "${PACKSMITH}")
set(target "${tmp}")
set(skin "${SKIN_DIR}")
if(RUNNER)
    set(run "${RUNNER}" --prefix "${WINE_PREFIX}" "${PACKSMITH}")
    set(target "Z:${tmp}")
    set(skin "Z:${SKIN_DIR}")
endif()
execute_process(COMMAND ${run} skin "${target}" --dir "${skin}"
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD "${tmp}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
file(RENAME "${tmp}" "${OUT}")
