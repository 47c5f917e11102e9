// The system's error on Windows: GetLastError's code with FormatMessageW's text,
// in UTF-8 and on one line.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/SystemError.h"

namespace korv {
namespace {

TEST(SystemErrorWindows, TextOfKnownCodesIsOneLine) {
    for (const int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DISK_FULL}) {
        SCOPED_TRACE(code);
        const SystemError error = SystemError::FromCode(code);
        EXPECT_EQ(error.code, code);
        EXPECT_TRUE(error);
        EXPECT_FALSE(error.text.empty());
        EXPECT_EQ(error.text.find_first_of("\r\n"), std::string::npos) << error.text;
        EXPECT_NE(error.text.back(), ' ');
        EXPECT_NE(error.text, "error " + std::to_string(code));
    }
}

TEST(SystemErrorWindows, CodeWithoutTextIsNamedByNumber) {
    EXPECT_EQ(SystemError::FromCode(0x2000ABCD).text, "error " + std::to_string(0x2000ABCD));
    // An HRESULT without text (Wine has none for the certificate checks' codes).
    EXPECT_EQ(SystemError::FromCode(static_cast<int>(0xA00BCDEFu)).text, "error 0xA00BCDEF");
}

TEST(SystemErrorWindows, LastIsTheCallingThreadsLastError) {
    const HANDLE file = ::CreateFileW(L"Z:\\korvessa-no-such-folder\\no-such-file", GENERIC_READ, 0,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_EQ(file, INVALID_HANDLE_VALUE);
    const SystemError error = SystemError::Last();
    EXPECT_EQ(error.code, ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(error.text, SystemError::FromCode(ERROR_PATH_NOT_FOUND).text);
}

}  // namespace
}  // namespace korv
