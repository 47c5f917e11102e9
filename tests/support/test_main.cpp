// The test programs' entry point: GoogleTest's own main, started the way every
// program of the project starts (on Windows: UTF-16 arguments, libraries from
// the system folder only).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Process.h"
#include "platform/Program.h"

namespace {

int RunTests(const std::vector<std::string>& args) {
    // Death tests start this program again by its first argument.
    const std::u8string self = korv::ExecutablePath().u8string();
    std::vector<std::string> all = {std::string(self.begin(), self.end())};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(all.size());
    testing::InitGoogleTest(&argc, argv.data());
    return RUN_ALL_TESTS();
}

}  // namespace

KORV_PROGRAM_MAIN(RunTests)
