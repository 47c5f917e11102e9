# korv_gzip(<target> <source> <output variable>): a build target that writes
# <source> compressed as Debian ships manual pages and changelogs (gzip -9n: no
# name or time stored, so the bytes are the same on every build); the .gz path
# goes into the output variable. man reads the result as it is.
find_program(KORV_GZIP gzip REQUIRED)
function(korv_gzip target source out)
    get_filename_component(name ${source} NAME)
    set(copy ${CMAKE_CURRENT_BINARY_DIR}/${name})
    add_custom_command(
        OUTPUT ${copy}.gz
        COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
        COMMAND ${KORV_GZIP} -9nf ${copy}
        DEPENDS ${source}
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${copy}.gz)
    set(${out} ${copy}.gz PARENT_SCOPE)
endfunction()
