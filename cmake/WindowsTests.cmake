# The tests of the Windows build run under Wine (scripts/wine-run), with the Wine
# prefix in the build folder. The fixture "wine" makes the prefix and keeps one
# Wine server up while the tests run (WineServer.Start), and ends it
# (WineServer.Stop); every test requires it, so no program pays for starting a
# server of its own.
set(KORV_WINE_RUN ${CMAKE_SOURCE_DIR}/scripts/wine-run --prefix ${CMAKE_BINARY_DIR}/wine)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KORV_WINE_RUN})

enable_testing()
add_test(NAME WineServer.Start COMMAND ${KORV_WINE_RUN} --start)
add_test(NAME WineServer.Stop COMMAND ${KORV_WINE_RUN} --stop)
set_tests_properties(WineServer.Start PROPERTIES FIXTURES_SETUP wine TIMEOUT 300)
set_tests_properties(WineServer.Stop PROPERTIES FIXTURES_CLEANUP wine)

find_package(GTest REQUIRED)
# GoogleTest's own main is main(); with -municode the programs start at wmain,
# which this library gives every program that links GTest::gtest_main.
add_library(korv_gtest_wmain STATIC ${CMAKE_SOURCE_DIR}/tests/windows/GTestMain.cpp)
target_link_libraries(korv_gtest_wmain PUBLIC GTest::gtest)
target_link_libraries(GTest::gtest_main INTERFACE korv_gtest_wmain)

# GoogleTest cases are listed when the tests run, not when the build ends:
# listing them runs the program under Wine. The module in cmake/windows wraps
# gtest_discover_tests so that the cases it adds require the fixture.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/windows)
# FindGTest has already brought CMake's own module in; this puts the wrapper over it.
include(GoogleTest)

# Tests added with add_test require the fixture too. CMake 3.25 sets a test's
# properties only from the folder that added it, so add_test itself does it.
function(add_test)
    _add_test(${ARGV})
    if(ARGV0 STREQUAL "NAME" AND NOT ARGV1 MATCHES "^WineServer\\.")
        set_tests_properties(${ARGV1} PROPERTIES FIXTURES_REQUIRED wine)
    endif()
endfunction()

function(_korv_collect dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
        get_target_property(type ${target} TYPE)
        get_target_property(sample ${target} KORV_IMPORT_SAMPLE)
        if(type STREQUAL "EXECUTABLE" AND NOT sample)
            set_property(GLOBAL APPEND PROPERTY KORV_WINDOWS_PROGRAMS $<TARGET_FILE:${target}>)
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir ${subdirs})
        _korv_collect(${subdir})
    endforeach()
endfunction()

# Called once every folder is in: the import check covers every program the
# build makes.
function(korv_windows_finish_tests)
    _korv_collect(${CMAKE_SOURCE_DIR})
    get_property(programs GLOBAL PROPERTY KORV_WINDOWS_PROGRAMS)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    add_test(NAME WindowsImports.Programs
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/windows/check_imports.py
            --objdump ${CMAKE_OBJDUMP} ${programs})
endfunction()
