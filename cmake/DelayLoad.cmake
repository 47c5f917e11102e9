# Windows programs load no library from a game folder: what is not one of the
# system's KnownDLLs (always taken from the system folder) is delay-loaded, so
# it is looked up only after HardenDllSearch() has limited the search to the
# system folder. GNU ld has no /DELAYLOAD: for each such DLL a delay-import
# library is made with dlltool from the exports of the toolchain's import
# library, under the import library's own name in a folder searched first, so
# every "-lNAME" of the link line (libcurl's too) takes it.

# System DLLs that are not KnownDLLs and that the programs and their static
# libraries (libcurl with Schannel among them) import.
set(KORV_DELAY_LOADED_LIBRARIES bcrypt crypt32 secur32 iphlpapi userenv ncrypt dbghelp version)

set(KORV_DELAY_LIB_DIR ${CMAKE_BINARY_DIR}/delayload)

# Makes ${KORV_DELAY_LIB_DIR}/lib<name>.a for the import library lib<name>.a.
function(korv_make_delay_library name)
    set(out ${KORV_DELAY_LIB_DIR}/lib${name}.a)
    if(EXISTS ${out})
        return()
    endif()
    find_library(KORV_IMPORT_${name} NAMES lib${name}.a ${name} NO_CACHE REQUIRED)
    set(import ${KORV_IMPORT_${name}})
    string(REGEX REPLACE "g\\+\\+(-posix)?$|gcc(-posix)?$" "" prefix "${CMAKE_CXX_COMPILER}")
    find_program(KORV_DLLTOOL NAMES ${prefix}dlltool x86_64-w64-mingw32-dlltool REQUIRED)
    find_program(KORV_NM NAMES ${prefix}nm x86_64-w64-mingw32-nm REQUIRED)
    execute_process(COMMAND ${KORV_DLLTOOL} --identify ${import}
        OUTPUT_VARIABLE dll OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND ${KORV_NM} --defined-only ${import}
        OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
    # Functions only: a name with a thunk ("T name") besides its "__imp_name";
    # data cannot be delay-loaded.
    string(REGEX MATCHALL "[0-9a-f]+ T [A-Za-z_][A-Za-z0-9_@?$]*" thunks "${symbols}")
    set(def "LIBRARY \"${dll}\"\nEXPORTS\n")
    foreach(line IN LISTS thunks)
        string(REGEX REPLACE "^[0-9a-f]+ T " "" symbol "${line}")
        string(APPEND def "    ${symbol}\n")
    endforeach()
    # Made beside the final folder and moved in whole; the library's own symbol
    # names come from its file name, so that is the final one.
    set(work ${KORV_DELAY_LIB_DIR}-work)
    file(MAKE_DIRECTORY ${work} ${KORV_DELAY_LIB_DIR})
    file(WRITE ${work}/${name}.def "${def}")
    execute_process(COMMAND ${KORV_DLLTOOL} --input-def ${name}.def --dllname ${dll}
        --output-delaylib lib${name}.a
        WORKING_DIRECTORY ${work} COMMAND_ERROR_IS_FATAL ANY)
    file(RENAME ${work}/lib${name}.a ${out})
endfunction()

# Gives target the delay-loaded forms of the system libraries (default: all of
# KORV_DELAY_LOADED_LIBRARIES). mingw-w64's CRT supplies __delayLoadHelper2.
function(korv_delay_load target)
    if(NOT WIN32)
        return()
    endif()
    set(names ${ARGN})
    if(NOT names)
        set(names ${KORV_DELAY_LOADED_LIBRARIES})
    endif()
    foreach(name IN LISTS names)
        korv_make_delay_library(${name})
    endforeach()
    target_link_directories(${target} BEFORE PRIVATE ${KORV_DELAY_LIB_DIR})
    target_link_libraries(${target} PRIVATE ${names})
endfunction()

# A command-line program: main, or wmain on Windows (KORV_PROGRAM_MAIN), and
# its system libraries delay-loaded.
function(korv_program target)
    if(WIN32)
        target_link_options(${target} PRIVATE -municode)
        korv_delay_load(${target})
    endif()
endfunction()
