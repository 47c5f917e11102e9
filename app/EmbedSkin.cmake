# korv_embed_skin(<target> <bare> <packsmith arguments>...)
#
# After <target> links: copies the default skin into the build's skin folder
# (${CMAKE_CURRENT_BINARY_DIR}/skin, the folder `packsmith skin --dir` reads),
# keeps the linked program as <bare>, so that a stripped or relocated copy can be
# finished from it with the same skin, and embeds the skin into <target> with
# FinishLauncher.cmake, which gets the packsmith arguments (-DPACKSMITH=...).
find_file(KORV_TEXT_FONT DejaVuSans-Bold.ttf
    PATHS /usr/share/fonts/truetype/dejavu NO_CMAKE_FIND_ROOT_PATH
    DOC "The TrueType font embedded as the launcher's text font (Latin and Arabic)")
if(NOT KORV_TEXT_FONT)
    message(FATAL_ERROR "DejaVuSans-Bold.ttf not found: install fonts-dejavu-core (scripts/install-deps)")
endif()

function(korv_embed_skin target bare)
    set(embed ${CMAKE_CURRENT_BINARY_DIR}/skin)
    file(GLOB_RECURSE skin_files CONFIGURE_DEPENDS
        ${CMAKE_SOURCE_DIR}/skin/*.png ${CMAKE_SOURCE_DIR}/skin/*.txt)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${embed}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${embed}/fonts
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/skin/pack ${embed}/pack
        COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/skin/pictures ${embed}/pictures
        COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/skin/pack.txt
                ${CMAKE_SOURCE_DIR}/skin/MainForm.txt ${CMAKE_SOURCE_DIR}/skin/icon.png
                ${CMAKE_SOURCE_DIR}/skin/strings.txt ${embed}/
        # The string table names its font "Candara"; any TrueType font serves.
        COMMAND ${CMAKE_COMMAND} -E copy ${KORV_TEXT_FONT} ${embed}/fonts/Candara.ttf
        COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${bare}
        COMMAND ${CMAKE_COMMAND} -DBARE=${bare} -DOUT=$<TARGET_FILE:${target}>
                -DSKIN_DIR=${embed} ${ARGN} -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/FinishLauncher.cmake
        BYPRODUCTS ${bare}
        COMMENT "Embedding the default skin into ${target}"
        VERBATIM)
    # A change of the skin relinks the launcher, which embeds it again.
    set_target_properties(${target} PROPERTIES LINK_DEPENDS "${skin_files}")
endfunction()
