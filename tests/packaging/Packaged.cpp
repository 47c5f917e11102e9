/*
 * Shared assertions for the install, package and bundle tests, each comparing an installed or
 * unpacked copy with the build: server files byte for byte, packsmith's --help output, the man
 * page rendering, and the resources that `packsmith show` reports. They record gtest failures
 * instead of returning results, except SameBytes, which only answers.
 */
#include "tests/packaging/Packaged.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/ScopedEnv.h"
#include "tests/support/Subprocess.h"

namespace korv::test {
namespace {

namespace fs = std::filesystem;

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file in binary mode; a file that cannot be opened yields an empty string.
    return {std::istreambuf_iterator<char>(in), {}};
}

// What `packsmith show` says of the resources: without its first line, which
// names the file and counts its program bytes.
std::string Show(const std::string& launcher) {
    const ProcessResult show = RunProcess({KORV_PACKSMITH, "show", launcher});
    EXPECT_EQ(show.exitCode, 0) << show.err;
    const size_t firstLine = show.out.find('\n');
    // The first line names the file, so it would differ between two copies; without a newline
    // there is nothing left to compare.
    return firstLine == std::string::npos ? "" : show.out.substr(firstLine + 1);
}

}  // namespace

void ExpectServerFiles(const std::string& folder) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(std::string(KORV_SOURCE_DIR) + "/server")) {
        const std::string name = entry.path().filename();
        const std::string ext = entry.path().extension();
        // Only the kinds of files that get installed are checked; everything else in server/ is
        // ignored.
        if (ext != ".php" && ext != ".sample" && name != "README.md") continue;
        ++count;
        EXPECT_TRUE(SameBytes(entry.path(), folder + "/" + name)) << name;
    }
    // The count guards against a filter or directory that matches nothing, which would pass
    // silently.
    EXPECT_GE(count, 3) << "download.php, README.md and a sample at least";
}

void ExpectPacksmithWorks(const std::string& path) {
    const ProcessResult installed = RunProcess({path, "--help"});
    EXPECT_EQ(installed.exitCode, 0) << installed.err;
    // The reference is the built packsmith's own --help, so any change in help text is followed
    // automatically.
    EXPECT_EQ(installed.out, RunProcess({KORV_PACKSMITH, "--help"}).out);
}

void ExpectManPageRenders(const std::string& path) {
    ScopedEnv width("MANWIDTH", "100");
    const ProcessResult man = RunProcess({"man", "-l", path});
    EXPECT_EQ(man.exitCode, 0) << man.err;
    EXPECT_NE(man.out.find("PACKSMITH(1)"), std::string::npos) << man.out;
    EXPECT_NE(man.out.find("publish"), std::string::npos) << man.out;
}

void ExpectSameResources(const std::string& launcher, const std::string& reference) {
    const std::string shown = Show(launcher);
    // These substrings require that a main form resource and a passing check appear, so two
    // launchers that both lack resources do not compare as equal.
    EXPECT_NE(shown.find("Form (RCDATA \"TMAINFORM\""), std::string::npos) << shown;
    EXPECT_NE(shown.find("passes its check"), std::string::npos) << shown;
    EXPECT_EQ(shown, Show(reference));
}

bool SameBytes(const std::string& a, const std::string& b) {
    // The existence checks come first because two missing files would both read as empty and look
    // the same.
    return fs::exists(a) && fs::exists(b) && Contents(a) == Contents(b);
}

}  // namespace korv::test
