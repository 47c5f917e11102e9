// packsmith's bash completion offers exactly the commands and, for each
// command, exactly the long options that packsmith's --help names.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/packaging/HelpText.h"
#include "tests/support/Subprocess.h"

namespace korv::test {
namespace {

const std::string kCompletion =
    std::string(KORV_SOURCE_DIR) + "/tools/packsmith/packsmith.bash-completion";

// What the completion function offers for the words typed so far, the last one
// being completed.
std::set<std::string> Complete(const std::vector<std::string>& words) {
    std::string script = "source '" + kCompletion + "' && COMP_WORDS=(";
    for (const std::string& word : words) script += "'" + word + "' ";
    script += ") && COMP_CWORD=" + std::to_string(words.size() - 1) +
              " && _packsmith && printf '%s\\n' \"${COMPREPLY[@]}\"";
    const ProcessResult bash = RunProcess({"bash", "--norc", "--noprofile", "-c", script});
    EXPECT_EQ(bash.exitCode, 0) << bash.err;
    std::set<std::string> offered;
    std::istringstream lines(bash.out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) offered.insert(line);
    }
    return offered;
}

TEST(CompletionTest, OffersTheCommandsOfTheHelp) {
    const std::vector<CommandHelp> help = PacksmithHelp();
    ASSERT_GE(help.size(), 6u);
    std::set<std::string> expected{"help", "--help", "-h"};
    for (const CommandHelp& command : help) expected.insert(command.name);
    EXPECT_EQ(Complete({"packsmith", ""}), expected);
    expected.erase("help"), expected.erase("--help"), expected.erase("-h");
    EXPECT_EQ(Complete({"packsmith", "help", ""}), expected);
}

TEST(CompletionTest, OffersEachCommandsOptionsOfItsHelp) {
    for (const CommandHelp& command : PacksmithHelp()) {
        const std::set<std::string> expected(command.options.begin(), command.options.end());
        ASSERT_FALSE(expected.empty()) << command.name;
        EXPECT_EQ(Complete({"packsmith", command.name, "--"}), expected) << command.name;
        // After an argument, still the options.
        EXPECT_EQ(Complete({"packsmith", command.name, "x", "--"}), expected) << command.name;
    }
}

// Options that take a value offer no option in its place.
TEST(CompletionTest, OffersNoOptionAsAnOptionsValue) {
    struct Case {
        const char* command;
        const char* option;
    };
    for (const Case& c : {Case{"publish", "--timestamp"}, Case{"update", "--server"},
                          Case{"configure", "--address"}, Case{"update", "--dir"},
                          Case{"skin", "--pack"}, Case{"update", "--retries"},
                          Case{"update", "--mirror"}, Case{"update", "--limit-rate"}}) {
        EXPECT_EQ(Complete({"packsmith", c.command, c.option, "--"}), std::set<std::string>{})
            << c.command << " " << c.option;
    }
}

}  // namespace
}  // namespace korv::test
