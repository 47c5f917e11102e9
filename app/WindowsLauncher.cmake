# korvessa-launcher.exe: the Win32 window over the skin core, a GUI program
# (no console), with its manifest, and the default skin embedded after linking
# by `packsmith skin --dir`, as the Linux build does (FinishLauncher.cmake).
add_executable(korvessa-launcher WIN32 WindowsMain.cpp WindowsManifest.rc)
target_link_libraries(korvessa-launcher PRIVATE korv_winui)
korv_program(korvessa-launcher)
if(COMMAND korv_launcher_resources)
    korv_launcher_resources(korvessa-launcher)
endif()

# The build cannot run a Windows program natively: a packsmith built for the
# build machine does the embedding when named here, else the one just built
# runs under Wine (in the build folder's own prefix).
set(KORV_HOST_PACKSMITH "" CACHE FILEPATH "A packsmith for the build machine, to embed the skin with")
set(bare ${CMAKE_CURRENT_BINARY_DIR}/korvessa-launcher.bare.exe)
if(KORV_HOST_PACKSMITH)
    set(packsmith_args -DPACKSMITH=${KORV_HOST_PACKSMITH})
else()
    set(packsmith_args -DPACKSMITH=$<TARGET_FILE:packsmith>
        -DRUNNER=${CMAKE_SOURCE_DIR}/scripts/wine-run -DWINE_PREFIX=${CMAKE_BINARY_DIR}/wine)
    add_dependencies(korvessa-launcher packsmith)
endif()
include(EmbedSkin.cmake)
korv_embed_skin(korvessa-launcher ${bare} ${packsmith_args})
