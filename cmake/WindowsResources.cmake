# The Windows launcher's own resources, compiled with windres: the skin's icon
# as the program's icon 0 (Explorer and the desktop shortcut show it) and a
# version resource. A skin written later by packsmith goes into the appended
# resource archive and does not change this icon.
enable_language(RC)

set(KORV_COPYRIGHT_YEAR 2026)

# Gives target the icon made from skin/icon.png and a version resource with
# the project's version.
function(korv_launcher_resources target)
    if(NOT WIN32)
        return()
    endif()
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}-resources)
    set(icon ${dir}/${target}.ico)
    set(tool ${CMAKE_SOURCE_DIR}/cmake/windows/png_to_ico.py)
    add_custom_command(OUTPUT ${icon}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
        COMMAND ${Python3_EXECUTABLE} ${tool} ${CMAKE_SOURCE_DIR}/skin/icon.png ${icon}
            16 24 32 48 256
        DEPENDS ${tool} ${CMAKE_SOURCE_DIR}/skin/icon.png
        COMMENT "Making ${target}'s icon from skin/icon.png"
        VERBATIM)

    set(KORV_RC_ICON ${icon})
    set(KORV_RC_VERSION ${PROJECT_VERSION})
    set(parts)
    foreach(part MAJOR MINOR PATCH TWEAK)
        if("${PROJECT_VERSION_${part}}" STREQUAL "")
            list(APPEND parts 0)
        else()
            list(APPEND parts ${PROJECT_VERSION_${part}})
        endif()
    endforeach()
    string(JOIN "," KORV_RC_VERSION_COMMAS ${parts})
    set(KORV_RC_DESCRIPTION "Korvessa launcher")
    get_target_property(output ${target} OUTPUT_NAME)
    if(NOT output)
        set(output ${target})
    endif()
    set(KORV_RC_NAME ${output})
    set(KORV_RC_FILENAME ${output}${CMAKE_EXECUTABLE_SUFFIX})
    set(KORV_RC_YEAR ${KORV_COPYRIGHT_YEAR})
    set(rc ${dir}/${target}.rc)
    configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/launcher.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
    # windres reads the icon while it compiles the script.
    set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${icon})
endfunction()
