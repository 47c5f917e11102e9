# cmake -DBUNDLE=<folder> -DBARE=<linked bundle launcher> -DSKIN_DIR=<skin folder>
#       -DPACKSMITH=<packsmith> -DFINISH=<FinishLauncher.cmake> -DSTRIP=<strip>
#       -DPATCHELF=<patchelf> -DSYSTEM_LIBRARIES=<system-libraries.txt>
#       -DPLUGINS=<plugin>|<plugin>... [-DCOPYRIGHT=<our copyright file>]
#       -P Bundle.cmake
#
# Writes the launcher for players as a client folder's top:
#   korvessa-launcher   stripped, the skin appended, Qt's configuration inside
#                       (plugins in launcher-runtime/plugins); run path
#                       $ORIGIN/launcher-runtime, then $ORIGIN/lib, where the
#                       earlier bundles kept the runtime: the self-update starts
#                       the new launcher before its runtime folder arrives
#   launcher-runtime/   every library the launcher and the plugins need, except
#                       those system-libraries.txt leaves to the system; run
#                       path $ORIGIN. The update engine keeps this folder to
#                       what the release lists.
#   launcher-runtime/plugins/<kind>/  the Qt plugins; run path $ORIGIN/../..
#   launcher-runtime/licenses/        the copyright file of each Debian package
#                       a copied library came from, and ours
cmake_minimum_required(VERSION 3.25)

foreach(var BUNDLE BARE SKIN_DIR PACKSMITH FINISH STRIP PATCHELF SYSTEM_LIBRARIES PLUGINS)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "Bundle.cmake: ${var} is not set")
    endif()
endforeach()
string(REPLACE "|" ";" PLUGINS "${PLUGINS}")

function(set_runpath file runpath)
    execute_process(COMMAND "${PATCHELF}" --set-rpath "${runpath}" "${file}"
                    COMMAND_ERROR_IS_FATAL ANY)
endfunction()

set(runtime "${BUNDLE}/launcher-runtime")
file(REMOVE_RECURSE "${BUNDLE}")
file(MAKE_DIRECTORY "${runtime}/plugins" "${runtime}/licenses")

file(STRINGS "${SYSTEM_LIBRARIES}" lines)
set(system)
foreach(line IN LISTS lines)
    if(NOT line STREQUAL "" AND NOT line MATCHES "^#")
        list(APPEND system "${line}")
    endif()
endforeach()

# Found as the dynamic loader finds them here; a system library is neither
# copied nor followed.
file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES "${BARE}"
    MODULES ${PLUGINS}
    PRE_EXCLUDE_REGEXES ${system}
    RESOLVED_DEPENDENCIES_VAR libraries
    UNRESOLVED_DEPENDENCIES_VAR missing
    CONFLICTING_DEPENDENCIES_PREFIX conflict)
if(missing)
    message(FATAL_ERROR "Bundle.cmake: not found: ${missing}")
endif()
# The same library under /lib and /usr/lib (a merged /usr) is one file.
foreach(name IN LISTS conflict_FILENAMES)
    set(real)
    foreach(path IN LISTS conflict_${name})
        file(REAL_PATH "${path}" r)
        list(APPEND real "${r}")
    endforeach()
    list(REMOVE_DUPLICATES real)
    list(LENGTH real count)
    if(count GREATER 1)
        message(FATAL_ERROR "Bundle.cmake: ${name} found as different files: ${real}")
    endif()
    list(GET conflict_${name} 0 first)
    list(APPEND libraries "${first}")
endforeach()

set(origins)
foreach(library IN LISTS libraries)
    get_filename_component(name "${library}" NAME)
    file(REAL_PATH "${library}" real)
    file(COPY_FILE "${real}" "${runtime}/${name}")
    set_runpath("${runtime}/${name}" "$ORIGIN")
    list(APPEND origins "${library}" "${real}")
endforeach()
foreach(plugin IN LISTS PLUGINS)
    get_filename_component(name "${plugin}" NAME)
    get_filename_component(kind "${plugin}" DIRECTORY)
    get_filename_component(kind "${kind}" NAME)
    file(MAKE_DIRECTORY "${runtime}/plugins/${kind}")
    file(COPY_FILE "${plugin}" "${runtime}/plugins/${kind}/${name}")
    set_runpath("${runtime}/plugins/${kind}/${name}" "$ORIGIN/../..")
    list(APPEND origins "${plugin}")
endforeach()

execute_process(
    COMMAND "${CMAKE_COMMAND}" "-DBARE=${BARE}" "-DOUT=${BUNDLE}/korvessa-launcher"
            "-DSKIN_DIR=${SKIN_DIR}" "-DPACKSMITH=${PACKSMITH}" "-DSTRIP=${STRIP}"
            "-DPATCHELF=${PATCHELF}" "-DRUNPATH=$ORIGIN/launcher-runtime:$ORIGIN/lib"
            -P "${FINISH}"
    COMMAND_ERROR_IS_FATAL ANY)

# What the copied files are licensed under, as their Debian packages say. dpkg
# knows a file by the path its package installed it under, /lib or /usr/lib.
if(COPYRIGHT)
    file(COPY_FILE "${COPYRIGHT}" "${runtime}/licenses/korvessa-launcher")
endif()
find_program(DPKG_QUERY dpkg-query)
if(DPKG_QUERY)
    set(paths)
    foreach(path IN LISTS origins)
        string(REGEX REPLACE "^/usr/lib/" "/lib/" short "${path}")
        string(REGEX REPLACE "^/lib/" "/usr/lib/" long "${short}")
        list(APPEND paths "${short}" "${long}")
    endforeach()
    list(REMOVE_DUPLICATES paths)
    execute_process(COMMAND "${DPKG_QUERY}" --search ${paths}
                    OUTPUT_VARIABLE owners ERROR_QUIET)
    string(REGEX MATCHALL "(^|\n)[^:\n]+" packages "${owners}")
    list(TRANSFORM packages STRIP)
    list(REMOVE_DUPLICATES packages)
    foreach(package IN LISTS packages)
        if(EXISTS "/usr/share/doc/${package}/copyright")
            file(COPY_FILE "/usr/share/doc/${package}/copyright"
                 "${runtime}/licenses/${package}")
        endif()
    endforeach()
else()
    message(WARNING "Bundle.cmake: no dpkg-query; launcher-runtime/licenses holds only our own")
endif()
