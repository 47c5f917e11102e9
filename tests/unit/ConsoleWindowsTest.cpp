// packsmith's text through a pipe: arguments arrive as UTF-16 and come back
// as UTF-8 bytes, with no code page between.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/CommandLine.h"
#include "platform/WindowsText.h"

namespace korv::test {
namespace {

// Runs packsmith with the arguments, its standard error into a pipe; returns
// what arrived.
std::string ErrorOutput(const std::vector<std::string>& args) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!::CreatePipe(&read, &write, &inherit, 0)) return "<no pipe>";
    ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    std::vector<std::string> all = {KORV_PACKSMITH};
    all.insert(all.end(), args.begin(), args.end());
    std::wstring line = WideText(BuildCommandLine(all));
    const std::wstring exe = WideText(KORV_PACKSMITH);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = write;
    si.hStdError = write;
    PROCESS_INFORMATION pi{};
    const BOOL started = ::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE,
                                          CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    ::CloseHandle(write);
    std::string out = started ? "" : "<not started>";
    char buffer[4096];
    DWORD n = 0;
    while (started && ::ReadFile(read, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        out.append(buffer, n);
    }
    ::CloseHandle(read);
    if (started) {
        ::WaitForSingleObject(pi.hProcess, INFINITE);
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    }
    return out;
}

TEST(ConsoleWindows, NonAsciiArgumentsComeBackThroughAPipeAsUtf8) {
    const std::string name = "b\xC3\xB6gus \xE2\x82\xAC \xE4\xB8\xAD";
    const std::string out = ErrorOutput({name});
    EXPECT_NE(out.find("unknown command '" + name + "'"), std::string::npos) << out;
}

}  // namespace
}  // namespace korv::test
