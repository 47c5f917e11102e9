// The launcher replacing itself on Windows: the Windows build's stand-in
// launcher runs a job under Wine, downloads its new copy and leaves the swap to
// update.bat, which must cope with spaces and letters beyond ASCII in its name.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/SelfUpdateProbe.h"
#include "tests/support/ServerTree.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WindowsPrograms.h"

namespace korv::test {
namespace {

class WindowsSelfUpdate : public ::testing::TestWithParam<const char*> {};

TEST_P(WindowsSelfUpdate, UpdateBatPutsTheNewCopyInPlaceAndStartsIt) {
    const std::string name = GetParam();
    TempDir dir;
    std::filesystem::copy_file(WindowsBuild() + "/selfupdate_probe.exe", dir.Join(name));
    // Bytes after a program's last section do not change what it does: the
    // new copy is the same program under another digest. Started without an
    // address, it notes that it ran.
    const std::string newCopy = dir.ReadFile(name) + std::string(4096, '\x5a');
    FaultServer server(TreeHandler(BuildTree({}, "10", ClientFile(name, newCopy))));

    const ProcessResult r = RunProcess(UnderWine(dir.Join(name), {server.BaseUrl()}));
    EXPECT_EQ(r.exitCode, 0) << WithoutCarriageReturns(r.out + r.err);
    ASSERT_TRUE(WaitForFile(dir, "started.txt")) << WithoutCarriageReturns(r.out + r.err);
    EXPECT_TRUE(WaitForRemoval(dir, "update.bat"));
    EXPECT_TRUE(dir.ReadFile(name) == newCopy) << "the old copy is still in place";
    EXPECT_FALSE(dir.Exists(name + ".new"));
}

INSTANTIATE_TEST_SUITE_P(Names, WindowsSelfUpdate,
                         ::testing::Values("Launcher.exe", "Korvessa Launcher.exe",
                                           "Spiele \xc3\xbc.exe"),
                         [](const auto& info) { return "Name" + std::to_string(info.index); });

}  // namespace
}  // namespace korv::test
