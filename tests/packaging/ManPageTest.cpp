// packsmith's manual page: man renders it without a warning, and it describes
// every command and option that packsmith's --help names, each option under
// its own command.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/packaging/HelpText.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/Subprocess.h"

namespace korv::test {
namespace {

const std::string kManPage = std::string(KORV_SOURCE_DIR) + "/tools/packsmith/packsmith.1";

// The page as man shows it, one string per line, formatting removed.
std::vector<std::string> RenderedLines() {
    ScopedEnv width("MANWIDTH", "200");
    ScopedEnv locale("LC_ALL", "C.UTF-8");
    const ProcessResult man = RunProcess({"man", "--warnings", "-l", kManPage});
    EXPECT_EQ(man.exitCode, 0) << man.err;
    EXPECT_EQ(man.err, "") << "man or groff warned about the page";
    std::vector<std::string> lines;
    std::istringstream in(man.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

size_t Indent(const std::string& line) {
    return line.find_first_not_of(' ');
}

// A command's subsection: from its heading (".SS name", indented by 3) to the
// next heading of any level.
std::string Section(const std::vector<std::string>& lines, const std::string& command) {
    const auto heading = std::find(lines.begin(), lines.end(), "   " + command);
    if (heading == lines.end()) return {};
    std::string text;
    for (auto it = heading + 1; it != lines.end(); ++it) {
        if (!it->empty() && Indent(*it) <= 3) break;
        text += *it + "\n";
    }
    return text;
}

bool HasWord(const std::string& text, const std::string& word) {
    const std::regex whole("(^|[^a-z-])" + word + "([^a-z-]|$)");
    return std::regex_search(text, whole);
}

TEST(ManPageTest, DescribesEveryCommandAndOptionOfTheHelp) {
    if (RunProcess({"sh", "-c", "command -v man"}).exitCode != 0) {
        GTEST_SKIP() << "man is not installed (scripts/install-deps installs man-db)";
    }
    const std::vector<std::string> lines = RenderedLines();
    const std::vector<CommandHelp> help = PacksmithHelp();
    ASSERT_GE(help.size(), 6u) << "packsmith --help lists fewer commands than it has";
    for (const CommandHelp& command : help) {
        const std::string section = Section(lines, command.name);
        ASSERT_FALSE(section.empty()) << "no section for the command " << command.name;
        EXPECT_NE(std::find(command.options.begin(), command.options.end(), "--help"),
                  command.options.end())
            << command.name << " --help was not read as its options";
        for (const std::string& option : command.options) {
            if (option == "--help") continue;  // said once for every command
            EXPECT_TRUE(HasWord(section, option))
                << "the section for " << command.name << " does not name " << option;
        }
    }
    std::string whole;
    for (const std::string& line : lines) whole += line + "\n";
    EXPECT_TRUE(HasWord(whole, "--help"));
    EXPECT_TRUE(HasWord(whole, "-h"));
}

// The parsing the test relies on, on texts of the shapes packsmith prints.
TEST(ManPageTest, HelpParsingFindsCommandsAndOptions) {
    const std::string overview =
        "usage: packsmith COMMAND [ARGS]...\n\nCommands:\n"
        "  publish    compress a client folder\n  show       list a binary's resources\n\n"
        "'packsmith help COMMAND' describes one command.\n";
    EXPECT_EQ(CommandsOf(overview), (std::vector<std::string>{"publish", "show"}));
    const std::string command =
        "usage: packsmith skin LAUNCHER --pack FILE\n\n"
        "  --pack FILE      puts the image pack FILE in\n"
        "  ID=FILE...       the same with PNG files --not-an-option\n"
        "      pack.txt        the image pack: one \"ID FILE\" per line\n"
        "  --allow-duplicates  accept an ID given twice\n"
        "  -h, --help          show this help\n"
        "Put \"--\" before the images.\n";
    EXPECT_EQ(OptionsOf(command),
              (std::vector<std::string>{"--pack", "--allow-duplicates", "--help"}));
}

}  // namespace
}  // namespace korv::test
