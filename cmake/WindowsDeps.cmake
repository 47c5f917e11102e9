# The Windows build's libraries (bzip2, pugixml, curl with Schannel, GoogleTest)
# come from a prefix that scripts/windows-deps builds from Debian's sources, once
# per machine and set of versions. Configuring builds it when it is missing.
set(_korv_deps_script ${CMAKE_SOURCE_DIR}/scripts/windows-deps)
execute_process(COMMAND ${_korv_deps_script} --key
    OUTPUT_VARIABLE _korv_deps_key OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _korv_deps_result)
if(NOT _korv_deps_result EQUAL 0)
    message(FATAL_ERROR "scripts/windows-deps --key failed")
endif()
if(NOT KORV_WINDOWS_DEPS_PREFIX OR NOT KORV_WINDOWS_DEPS_KEY STREQUAL _korv_deps_key
   OR NOT EXISTS ${KORV_WINDOWS_DEPS_PREFIX}/key.txt)
    message(STATUS "Windows libraries: looking for (or building) prefix ${_korv_deps_key}")
    # Its progress goes to the terminal; only the path comes back.
    execute_process(COMMAND ${_korv_deps_script}
        OUTPUT_VARIABLE _korv_deps_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE _korv_deps_result)
    if(NOT _korv_deps_result EQUAL 0 OR NOT EXISTS ${_korv_deps_prefix}/key.txt)
        message(FATAL_ERROR "scripts/windows-deps could not make the Windows libraries")
    endif()
    set(KORV_WINDOWS_DEPS_PREFIX ${_korv_deps_prefix} CACHE PATH
        "The prefix of the Windows build's libraries" FORCE)
    set(KORV_WINDOWS_DEPS_KEY ${_korv_deps_key} CACHE INTERNAL "")
endif()
message(STATUS "Windows libraries: ${KORV_WINDOWS_DEPS_PREFIX}")

list(APPEND CMAKE_FIND_ROOT_PATH ${KORV_WINDOWS_DEPS_PREFIX})
list(APPEND CMAKE_PREFIX_PATH ${KORV_WINDOWS_DEPS_PREFIX})

find_package(CURL REQUIRED CONFIG)
# curl's static library: no DLL import declarations in the headers.
set_property(TARGET CURL::libcurl APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)
find_package(BZip2 REQUIRED)
find_package(pugixml REQUIRED CONFIG)
find_package(Threads REQUIRED)
