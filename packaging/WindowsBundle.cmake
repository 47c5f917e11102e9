# cmake -DZIP=<out.zip> -DLAUNCHER=<korvessa-launcher.exe> -DREADME=<README.txt>
#       -DLICENSES=<name>=<file>|<name>=<file>... -P WindowsBundle.cmake
#
# Writes the Windows launcher for players as a zip to unpack at the top of a
# client folder:
#   korvessa-launcher.exe   the launcher, one file
#   README.txt              a word to the player
#   licenses/<name>.txt     the licence texts of what the launcher carries
# Text files get Windows line ends. ZIP appears complete or not at all.
cmake_minimum_required(VERSION 3.25)

foreach(var ZIP LAUNCHER README LICENSES)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "WindowsBundle.cmake: ${var} is not set")
    endif()
endforeach()
string(REPLACE "|" ";" LICENSES "${LICENSES}")

set(stage "${ZIP}.stage")
file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${stage}/licenses")

function(copy_text from to)
    if(NOT EXISTS "${from}")
        message(FATAL_ERROR "WindowsBundle.cmake: ${from} is missing")
    endif()
    file(READ "${from}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE "${to}" "${text}")
endfunction()

file(COPY_FILE "${LAUNCHER}" "${stage}/korvessa-launcher.exe")
copy_text("${README}" "${stage}/README.txt")
foreach(entry IN LISTS LICENSES)
    string(REGEX MATCH "^([^=]+)=(.+)$" matched "${entry}")
    if(NOT matched)
        message(FATAL_ERROR "WindowsBundle.cmake: not name=file: ${entry}")
    endif()
    copy_text("${CMAKE_MATCH_2}" "${stage}/licenses/${CMAKE_MATCH_1}.txt")
endforeach()

file(REMOVE "${ZIP}.partial")
execute_process(
    COMMAND "${CMAKE_COMMAND}" -E tar cf "${ZIP}.partial" --format=zip
            korvessa-launcher.exe README.txt licenses
    WORKING_DIRECTORY "${stage}"
    COMMAND_ERROR_IS_FATAL ANY)
file(RENAME "${ZIP}.partial" "${ZIP}")
file(REMOVE_RECURSE "${stage}")
