# Stands in for CMake's GoogleTest module in the Windows build (this folder comes
# first on CMAKE_MODULE_PATH there): the same commands, but every case that
# gtest_discover_tests adds requires the "wine" fixture, which makes the Wine
# prefix and keeps a Wine server up while the tests run.
include(${CMAKE_ROOT}/Modules/GoogleTest.cmake)

function(gtest_discover_tests target)
    set(args ${ARGN})
    list(FIND args PROPERTIES at)
    if(at EQUAL -1)
        list(APPEND args PROPERTIES FIXTURES_REQUIRED wine)
    else()
        math(EXPR at "${at} + 1")
        list(INSERT args ${at} FIXTURES_REQUIRED wine)
    endif()
    _gtest_discover_tests(${target} ${args})
endfunction()
