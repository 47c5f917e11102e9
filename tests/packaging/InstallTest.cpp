// `cmake --install` of the build: the operator's files where GNUInstallDirs puts
// them, and a launcher that still carries its skin, stripped or not.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/packaging/Packaged.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace korv::test {
namespace {

namespace fs = std::filesystem;

struct InstallCase {
    const char* name;
    bool strip;
    friend void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }
};

class InstallTest : public ::testing::TestWithParam<InstallCase> {
  protected:
    void SetUp() override {
        std::vector<std::string> argv{KORV_CMAKE, "--install", KORV_BINARY_DIR, "--prefix",
                                      prefix_};
        if (GetParam().strip) argv.push_back("--strip");
        const ProcessResult install = RunProcess(argv);
        ASSERT_EQ(install.exitCode, 0) << install.out << install.err;
    }

    TempDir root_{"korv-install-"};
    const std::string prefix_ = root_.Join("usr");
};

// One install per case (each costs a copy of the build's binaries), checked
// from every side.
TEST_P(InstallTest, PutsWorkingFilesInTheirPlaces) {
    for (const char* file :
         {"bin/packsmith", "bin/korvessa-launcher", "share/man/man1/packsmith.1.gz",
          "share/bash-completion/completions/packsmith", "share/korvessa/server/download.php",
          "share/man/man1/korvessa-launcher.1.gz", "share/korvessa/server/README.md",
          "share/korvessa/skin/MainForm.txt", "share/korvessa/skin/pack.txt",
          "share/korvessa/skin/icon.png", "share/korvessa/skin/strings.txt",
          "share/korvessa/skin/fonts/Candara.ttf", "share/korvessa/skin/LICENSE.fonts",
          "share/doc/korvessa-tools/copyright", "share/doc/korvessa-tools/changelog.gz",
          "share/doc/korvessa-launcher/copyright", "share/doc/korvessa-launcher/changelog.gz"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix_ + "/" + file)) << file;
    }
    ExpectServerFiles(prefix_ + "/share/korvessa/server");
    for (const char* program : {"bin/packsmith", "bin/korvessa-launcher"}) {
        const auto perms = fs::status(prefix_ + "/" + program).permissions();
        EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none) << program;
    }

    // The tools work from their installed place.
    ExpectPacksmithWorks(prefix_ + "/bin/packsmith");
    ExpectManPageRenders(prefix_ + "/share/man/man1/packsmith.1.gz");

    // The launcher keeps its resources, stripped or not.
    const std::string launcher = prefix_ + "/bin/korvessa-launcher";
    ExpectSameResources(launcher, KORV_LAUNCHER);
    const auto built = fs::file_size(KORV_LAUNCHER);
    if (GetParam().strip) {
        EXPECT_LT(fs::file_size(launcher), built) << "--strip left the launcher as it was";
    } else {
        EXPECT_TRUE(SameBytes(launcher, KORV_LAUNCHER)) << "the installed launcher differs";
    }

    // The skin folder is one that `packsmith skin --dir` takes, and it makes
    // the skin the build embeds.
    const std::string skinned = root_.Join("skinned");
    fs::copy_file(KORV_LAUNCHER, skinned);
    const ProcessResult skin =
        RunProcess({KORV_PACKSMITH, "skin", skinned, "--dir", prefix_ + "/share/korvessa/skin"});
    ASSERT_EQ(skin.exitCode, 0) << skin.err;
    ExpectSameResources(skinned, KORV_LAUNCHER);
}

INSTANTIATE_TEST_SUITE_P(Install, InstallTest,
                         ::testing::Values(InstallCase{"AsBuilt", false},
                                           InstallCase{"Stripped", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korv::test
