// The running process as the platform reports it, and text for the terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/Console.h"
#include "platform/Process.h"

namespace korv::test {
namespace {

TEST(Process, ReportsTheRunningExecutable) {
    const auto path = ExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(path.is_absolute()) << path;
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    EXPECT_EQ(ExecutableFolder(), path.parent_path() / "");
    EXPECT_TRUE(ExecutableName().starts_with(u"unit_tests"));
    EXPECT_NE(ProcessId(), 0u);
}

TEST(Process, CountsTheProcessorsItMayRunOn) {
    const unsigned n = LogicalProcessors();
    EXPECT_GE(n, 1u);
    const unsigned hardware = std::thread::hardware_concurrency();
    if (hardware > 0) {
        EXPECT_LE(n, hardware);
    }
}

std::string WrittenBy(void (*write)(std::FILE*)) {
    std::FILE* file = std::tmpfile();
    if (!file) return "<no file>";
    EXPECT_FALSE(IsTerminal(file));
    write(file);
    std::fflush(file);
    std::rewind(file);
    std::string bytes;
    for (int c; (c = std::fgetc(file)) != EOF;) bytes += static_cast<char>(c);
    std::fclose(file);
    return bytes;
}

// A file or a pipe gets the text's UTF-8 bytes, no code page between.
TEST(Console, NonAsciiTextReachesAFileAsUtf8) {
    EXPECT_EQ(WrittenBy([](std::FILE* f) { WriteText(f, "Spiele \xC3\xBC \xE2\x82\xAC"); }),
              "Spiele \xC3\xBC \xE2\x82\xAC");
    // A character cut between two writes arrives whole.
    EXPECT_EQ(WrittenBy([](std::FILE* f) {
                  WriteText(f, "\xE2\x82");
                  WriteText(f, "\xAC!");
              }),
              "\xE2\x82\xAC!");
}

}  // namespace
}  // namespace korv::test
