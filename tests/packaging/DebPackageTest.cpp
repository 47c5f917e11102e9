// cpack's Debian packages of this build: two packages with computed
// dependencies, the right files, working programs once unpacked, and no error
// from lintian.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/packaging/Packaged.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace korv::test {
namespace {

namespace fs = std::filesystem;

// One expected package: its name also forms the .deb file name and the Package field, files are
// matched against the listing from dpkg-deb -c, and depends against the Depends field.
struct PackageCase {
    const char* name;
    const char* section;
    std::vector<std::string> files;    // as dpkg-deb -c lists them
    std::vector<std::string> depends;  // found by dpkg-shlibdeps from the binaries
};

const std::vector<PackageCase> kPackages = {
    {"korvessa-tools",
     "utils",
     {"./usr/bin/packsmith", "./usr/share/man/man1/packsmith.1.gz",
      "./usr/share/bash-completion/completions/packsmith",
      "./usr/share/korvessa/server/download.php", "./usr/share/korvessa/server/README.md",
      "./usr/share/korvessa/skin/MainForm.txt", "./usr/share/korvessa/skin/fonts/Candara.ttf",
      "./usr/share/doc/korvessa-tools/copyright", "./usr/share/doc/korvessa-tools/changelog.gz"},
     {"libc6", "libstdc++6", "libcurl4", "libssl3", "libbz2-1.0", "libpugixml1v5"}},
    {"korvessa-launcher",
     "net",
     {"./usr/bin/korvessa-launcher", "./usr/share/man/man1/korvessa-launcher.1.gz",
      "./usr/share/doc/korvessa-launcher/copyright",
      "./usr/share/doc/korvessa-launcher/changelog.gz"},
     {"libc6", "libstdc++6", "libcurl4", "libqt6core6", "libqt6gui6", "libqt6widgets6"}},
};

// Runs argv with a four-minute limit; a nonzero exit is recorded as a non-fatal failure with both
// streams, and stdout is returned anyway so the caller carries on.
std::string Checked(const std::vector<std::string>& argv) {
    const ProcessResult result = RunProcess(argv, std::chrono::minutes(4));
    EXPECT_EQ(result.exitCode, 0) << argv[0] << ": " << result.out << result.err;
    return result.out;
}

std::string Field(const std::string& deb, const std::string& field) {
    std::string value = Checked({"dpkg-deb", "-f", deb, field});
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

void ExpectFieldsAndFiles(const std::string& deb, const PackageCase& p) {
    SCOPED_TRACE(p.name);
    ASSERT_TRUE(fs::is_regular_file(deb));
    EXPECT_EQ(Field(deb, "Package"), p.name);
    EXPECT_EQ(Field(deb, "Version"), KORV_VERSION);
    EXPECT_EQ(Field(deb, "Section"), p.section);
    EXPECT_NE(Field(deb, "Maintainer").find('@'), std::string::npos);
    // A synopsis line and an extended description under it.
    const std::string description = Field(deb, "Description");
    // Continuation lines of a control field start with a space, so "\n " is there only when the
    // description has a line after the synopsis.
    EXPECT_NE(description.find("\n "), std::string::npos) << description;
    // ", name (>= version)" or ", name" as the next item or the last.
    const std::string depends = ", " + Field(deb, "Depends") + ",";
    for (const std::string& dependency : p.depends) {
        const bool listed = depends.find(", " + dependency + " (") != std::string::npos ||
                            depends.find(", " + dependency + ",") != std::string::npos;
        EXPECT_TRUE(listed) << dependency << " missing from Depends: " << depends;
    }
    const std::string listing = Checked({"dpkg-deb", "-c", deb});
    for (const std::string& file : p.files) {
        // A listing line ends with the path, so " path\n" matches the whole path and not a longer
        // one that starts with it.
        EXPECT_NE(listing.find(" " + file + "\n"), std::string::npos) << file;
    }
}

// One cpack run (it installs the whole build and runs dpkg-shlibdeps), checked
// from every side.
TEST(DebPackageTest, WritesBothPackagesThatLintianAccepts) {
    // The tools are looked for before cpack runs, so a machine without them skips rather than
    // spending minutes on a build of packages it cannot check.
    for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "lintian"}) {
        if (RunProcess({"sh", "-c", std::string("command -v ") + tool}).exitCode != 0) {
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs it)";
        }
    }
    TempDir out("korv-deb-");
    // -B sends the packages to a fresh temporary folder, so no package from an earlier run can be
    // checked in their place.
    Checked({KORV_CPACK, "-G", "DEB", "--config",
             std::string(KORV_BINARY_DIR) + "/CPackConfig.cmake", "-B", out.Path()});
    std::string arch = Checked({"dpkg", "--print-architecture"});
    // Keeps only the first line, which drops the newline that would otherwise end up inside the
    // file name.
    arch = arch.substr(0, arch.find('\n'));
    std::vector<std::string> debs;
    for (const PackageCase& p : kPackages) {
        debs.push_back(out.Join(std::string(p.name) + "_" + KORV_VERSION + "_" + arch + ".deb"));
        ExpectFieldsAndFiles(debs.back(), p);
    }
    // An ASSERT in ExpectFieldsAndFiles returns only from that helper; this stops the test when a
    // .deb was missing, before dpkg-deb -x is run on it.
    if (HasFatalFailure()) return;

    // Unpacked, the programs work and the launcher still carries its skin.
    TempDir root("korv-unpacked-");
    // Both packages go into the same root, so files from both sit side by side under one tree.
    for (const std::string& deb : debs) Checked({"dpkg-deb", "-x", deb, root.Path()});
    ExpectPacksmithWorks(root.Join("usr/bin/packsmith"));
    ExpectManPageRenders(root.Join("usr/share/man/man1/packsmith.1.gz"));
    ExpectServerFiles(root.Join("usr/share/korvessa/server"));
    const std::string launcher = root.Join("usr/bin/korvessa-launcher");
    ExpectSameResources(launcher, KORV_LAUNCHER);
    // The built launcher is the reference, so a smaller unpacked copy shows that the packaging
    // stripped it.
    EXPECT_LT(fs::file_size(launcher), fs::file_size(KORV_LAUNCHER)) << "not stripped";

    // With --fail-on error, lintian exits nonzero when it reports an error tag.
    std::vector<std::string> lintian{"lintian", "--fail-on", "error", "--tag-display-limit", "0"};
    lintian.insert(lintian.end(), debs.begin(), debs.end());
    const ProcessResult report = RunProcess(lintian, std::chrono::minutes(4));
    EXPECT_EQ(report.exitCode, 0) << report.out << report.err;
    // Error tags are printed with an "E: " prefix; looking for it in the output backs up the exit
    // code check.
    EXPECT_EQ(report.out.find("E: "), std::string::npos) << report.out;
}

}  // namespace
}  // namespace korv::test
