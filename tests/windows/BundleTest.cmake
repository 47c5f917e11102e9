# cmake -DZIP=<bundle zip> -DLAUNCHER=<the bundle's launcher> -DBUILT=<the build's launcher>
#       -DBARE=<the linked launcher> -DOBJDUMP=<objdump> -DSTRIP=<strip>
#       -DWORK=<scratch folder>
#       -P BundleTest.cmake
#
# Unpacks the players' zip as a player would and checks what lands in the client
# folder: the launcher the bundle finished (stripped, with the build's skin),
# the README and each licence text, and nothing else.
cmake_minimum_required(VERSION 3.25)

function(fail message)
    message(SEND_ERROR "${message}")
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E tar xf "${ZIP}"
    WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cannot unpack ${ZIP}")
endif()

file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${WORK}" "${WORK}/*")
list(SORT found)
set(expected
    README.txt
    korvessa-launcher.exe
    licenses/bzip2.txt
    licenses/curl.txt
    licenses/fonts-dejavu.txt
    licenses/fonts.txt
    licenses/gcc-runtime.txt
    licenses/korvessa.txt
    licenses/mingw-w64.txt
    licenses/pugixml.txt)
list(SORT expected)
if(NOT found STREQUAL expected)
    fail("the zip holds\n  ${found}\nexpected\n  ${expected}")
endif()

file(SHA256 "${LAUNCHER}" finished)
if(EXISTS "${WORK}/korvessa-launcher.exe")
    file(SHA256 "${WORK}/korvessa-launcher.exe" shipped)
    if(NOT shipped STREQUAL finished)
        fail("korvessa-launcher.exe in the zip is not the bundle's ${LAUNCHER}")
    endif()
endif()
# No debugging information: the linked program stripped, with as many bytes
# of resources after it as the build's own launcher carries after the linked
# program.
execute_process(COMMAND "${OBJDUMP}" -h "${LAUNCHER}" OUTPUT_VARIABLE sections
    COMMAND_ERROR_IS_FATAL ANY)
if(sections MATCHES "\\.debug_")
    fail("${LAUNCHER} still carries debugging information")
endif()
file(COPY_FILE "${BARE}" "${WORK}/stripped.exe")
execute_process(COMMAND "${STRIP}" --strip-unneeded "${WORK}/stripped.exe" COMMAND_ERROR_IS_FATAL ANY)
file(SIZE "${WORK}/stripped.exe" stripped_size)
file(SIZE "${BUILT}" built_size)
file(SIZE "${BARE}" bare_size)
file(SIZE "${LAUNCHER}" finished_size)
math(EXPR expected "${stripped_size} + ${built_size} - ${bare_size}")
if(NOT built_size GREATER bare_size OR NOT finished_size EQUAL expected)
    fail("${LAUNCHER} is ${finished_size} bytes, not the stripped program and the build's resources (${expected})")
else()
    # strip stamps the headers (the first 1 KiB) with its time and a checksum.
    math(EXPR body "${stripped_size} - 1024")
    file(READ "${WORK}/stripped.exe" program OFFSET 1024 HEX)
    file(READ "${LAUNCHER}" head OFFSET 1024 LIMIT ${body} HEX)
    if(NOT head STREQUAL program)
        fail("${LAUNCHER} does not begin with the stripped linked program")
    endif()
endif()
file(REMOVE "${WORK}/stripped.exe")

# Each text is the one it is named after: a line only that text has.
set(cases
    "licenses/curl.txt|COPYRIGHT AND PERMISSION NOTICE"
    "licenses/bzip2.txt|the associated library \"libbzip2\""
    "licenses/pugixml.txt|Arseny Kapoulkine"
    "licenses/mingw-w64.txt|winpthreads"
    "licenses/mingw-w64.txt|mingw-w64-crt"
    "licenses/gcc-runtime.txt|GCC RUNTIME LIBRARY EXCEPTION"
    "licenses/fonts.txt|The launcher's text font"
    "licenses/fonts-dejavu.txt|Bitstream Vera"
    "licenses/korvessa.txt|Upstream-Name: Korvessa"
    "README.txt|korvessa-launcher.exe")
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" case "${case}")
    list(GET case 0 file)
    list(GET case 1 phrase)
    if(EXISTS "${WORK}/${file}")
        file(READ "${WORK}/${file}" text)
        string(FIND "${text}" "${phrase}" at)
        if(at EQUAL -1)
            fail("${file} does not say \"${phrase}\"")
        endif()
        # Windows line ends, as Notepad wants them: no byte 0a after any byte
        # but 0d (read as hexadecimal pairs: file(READ) drops carriage returns).
        file(READ "${WORK}/${file}" hex HEX)
        string(REGEX REPLACE ".." "\\0 " bytes "${hex}")
        if(bytes MATCHES "^0a |([^0 ][^ ]|0[^d ]) 0a ")
            fail("${file} has a line end without a carriage return")
        endif()
    endif()
endforeach()
