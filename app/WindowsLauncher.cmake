# korvessa-launcher.exe: the Win32 window over the skin core, a GUI program
# (no console), with its manifest, and the default skin embedded after linking
# by `packsmith skin --dir`, as the Linux build does (FinishLauncher.cmake).
add_executable(korvessa-launcher WIN32 WindowsMain.cpp WindowsManifest.rc)
target_link_libraries(korvessa-launcher PRIVATE korv_winui)
korv_program(korvessa-launcher)
if(COMMAND korv_launcher_resources)
    korv_launcher_resources(korvessa-launcher)
endif()

find_file(KORV_TEXT_FONT DejaVuSans-Bold.ttf
    PATHS /usr/share/fonts/truetype/dejavu NO_CMAKE_FIND_ROOT_PATH
    DOC "The TrueType font embedded as the launcher's text font (Latin and Arabic)")
if(NOT KORV_TEXT_FONT)
    message(FATAL_ERROR "DejaVuSans-Bold.ttf not found: install fonts-dejavu-core (scripts/install-deps)")
endif()

# The build cannot run a Windows program natively: a packsmith built for the
# build machine does the embedding when named here, else the one just built
# runs under Wine (in the build folder's own prefix).
set(KORV_HOST_PACKSMITH "" CACHE FILEPATH "A packsmith for the build machine, to embed the skin with")
set(embed ${CMAKE_CURRENT_BINARY_DIR}/skin)
set(bare ${CMAKE_CURRENT_BINARY_DIR}/korvessa-launcher.bare.exe)
if(KORV_HOST_PACKSMITH)
    set(packsmith_args -DPACKSMITH=${KORV_HOST_PACKSMITH})
else()
    set(packsmith_args -DPACKSMITH=$<TARGET_FILE:packsmith>
        -DRUNNER=${CMAKE_SOURCE_DIR}/scripts/wine-run -DWINE_PREFIX=${CMAKE_BINARY_DIR}/wine)
    add_dependencies(korvessa-launcher packsmith)
endif()
file(GLOB_RECURSE skin_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/skin/*.png ${CMAKE_SOURCE_DIR}/skin/*.txt)
add_custom_command(TARGET korvessa-launcher POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${embed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${embed}/fonts
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/skin/pack ${embed}/pack
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/skin/pictures ${embed}/pictures
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/skin/pack.txt ${CMAKE_SOURCE_DIR}/skin/MainForm.txt
            ${CMAKE_SOURCE_DIR}/skin/icon.png ${CMAKE_SOURCE_DIR}/skin/strings.txt ${embed}/
    # The string table names its font "Candara"; any TrueType font serves.
    COMMAND ${CMAKE_COMMAND} -E copy ${KORV_TEXT_FONT} ${embed}/fonts/Candara.ttf
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:korvessa-launcher> ${bare}
    COMMAND ${CMAKE_COMMAND} -DBARE=${bare} -DOUT=$<TARGET_FILE:korvessa-launcher>
            -DSKIN_DIR=${embed} ${packsmith_args} -P ${CMAKE_CURRENT_SOURCE_DIR}/FinishLauncher.cmake
    BYPRODUCTS ${bare}
    COMMENT "Embedding the default skin into korvessa-launcher.exe"
    VERBATIM)
set_target_properties(korvessa-launcher PROPERTIES LINK_DEPENDS "${skin_files}")
