# cmake -DBARE=... -DOUT=... -DSKIN_DIR=... -DPACKSMITH=... [-DSTRIP=<strip>]
#       [-DPATCHELF=<patchelf> -DRUNPATH=<run path>] -P FinishLauncher.cmake
#
# Makes a launcher executable from the linked one, BARE (no resources yet):
# copies it, optionally strips it and sets its run path, then appends the skin
# from SKIN_DIR with packsmith. strip and patchelf rewrite the ELF file and would
# drop or bury a resource archive at its end, so the archive always comes last.
# OUT appears complete or not at all.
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
execute_process(COMMAND "${PACKSMITH}" skin "${tmp}" --dir "${SKIN_DIR}"
                OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(CHMOD "${tmp}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
file(RENAME "${tmp}" "${OUT}")
