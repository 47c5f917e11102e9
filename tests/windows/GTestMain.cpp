// The entry point of the Windows test programs: they start at wmain, so that
// their arguments arrive as UTF-16 whatever the system's code page.
#include <gtest/gtest.h>

int wmain(int argc, wchar_t** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
