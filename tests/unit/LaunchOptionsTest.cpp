// The launcher's one command-line option, --limit-rate, and where it goes: the
// jobs' speed limit and the shortcut's arguments.
#include <gtest/gtest.h>

#include "config/LaunchOptions.h"
#include "config/NetworkRecord.h"
#include "config/Settings.h"
#include "tests/support/SettingsSample.h"
#include "tests/support/TempDir.h"

namespace korv::test {
namespace {

// The parser reads only --limit-rate, as "--limit-rate V" or "--limit-rate=V", and leaves every
// other argument alone. Units are binary: 2M is 2 × 1,048,576 = 2,097,152 and 500k is 500 × 1024 =
// 512,000. When the option is given twice, the later value wins. Near-misses such as --limit-rates
// or -limit-rate set nothing.
TEST(LaunchOptions, TheLimitRateOptionIsReadAndOthersAreLeftAlone) {
    const struct {
        std::vector<std::string> args;
        std::optional<int64_t> rate;
    } cases[] = {
        {{}, std::nullopt},
        {{"-platform", "xcb", "--other", "x"}, std::nullopt},
        {{"--limit-rate", "2M"}, 2'097'152},
        {{"--limit-rate=500k"}, 512'000},
        {{"-name", "x", "--limit-rate", "100", "--verbose"}, 100},
        {{"--limit-rate", "1M", "--limit-rate", "3M"}, 3 * 1'048'576},
        {{"--limit-rates", "x"}, std::nullopt},
        {{"-limit-rate", "x"}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // A case that doesn't name the option must leave limitRate empty (nullopt), not zero.
        const LaunchOptions o = ParseLaunchOptions(c.args);
        EXPECT_EQ(o.limitRate, c.rate);
    }
}

// Each of these raises LaunchOptionsError: a missing value, zero, an unknown suffix such as MB, a
// word, an empty value or a negative number. An earlier good value does not excuse a later bad
// one.
TEST(LaunchOptions, AMalformedRateIsRefused) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--limit-rate"},
             {"--limit-rate", "0"},
             {"--limit-rate", "2MB"},
             {"--limit-rate", "fast"},
             {"--limit-rate", ""},
             {"--limit-rate="},
             {"--limit-rate=-1"},
             {"--limit-rate", "2M", "--limit-rate", "x"},
         }) {
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_THROW(ParseLaunchOptions(args), LaunchOptionsError);
    }
    // The error text must quote the refused value, here "fast", so the user sees what was wrong.
    try {
        ParseLaunchOptions({"--limit-rate", "fast"});
    } catch (const LaunchOptionsError& e) {
        EXPECT_NE(std::string(e.what()).find("fast"), std::string::npos) << e.what();
    }
}

// Arguments() turns the stored byte count back into shortcut options. With no rate it returns no
// arguments. 2048k is 2,097,152 bytes and comes back as 2M. 1000 is not a multiple of 1024, so it
// stays as plain bytes.
TEST(LaunchOptions, TheShortcutGetsTheRateBackInCurlsSyntax) {
    EXPECT_EQ(LaunchOptions{}.Arguments(), std::vector<std::string>{});
    EXPECT_EQ(ParseLaunchOptions({"--limit-rate=2048k"}).Arguments(),
              (std::vector<std::string>{"--limit-rate", "2M"}));
    EXPECT_EQ(ParseLaunchOptions({"--limit-rate", "1000"}).Arguments(),
              (std::vector<std::string>{"--limit-rate", "1000"}));
}

class LaunchRateTest : public ::testing::Test {
  protected:
    // AppLaunchOptions and AppSettings are process-wide. Resetting them in the destructor keeps
    // one test's option and loaded settings from reaching the next test.
    ~LaunchRateTest() override {
        AppLaunchOptions = {};
        AppSettings = Settings();
    }

    // Writes a launcher file into the temp folder. It carries the sample settings block, with its
    // network record replaced by the given policy, as an RCDATA resource. The file is then
    // reopened as the archive that LoadSettings reads.
    ResourceArchive Launcher(const NetworkPolicy& network) {
        SettingsRecords r = SampleSettingsRecords();
        r.network = EncodeNetworkRecord(network);
        dir_.WriteFile("launcher", "#!program bytes");
        ResourceArchiveWriter writer;
        writer.Set(RT_RCDATA, kSettingsResource, EncodeSettingsBlock(r));
        writer.Save(dir_.Join("launcher"));
        return ResourceArchive(dir_.Join("launcher"));
    }

    TempDir dir_;
};

// A load without the option must return the stored policy unchanged. After the option is parsed, a
// second load must change only limitRate (4096 becomes 2,097,152). retries, mirrors and noBatch
// still come from the block.
TEST_F(LaunchRateTest, TheOptionReplacesOnlyTheBlocksSpeedLimit) {
    NetworkPolicy stored;
    stored.retries = 2;
    stored.mirrors = {"https://m.example/"};
    stored.limitRate = 4096;
    stored.noBatch = true;
    const ResourceArchive archive = Launcher(stored);
    const auto folder = Utf8ToUtf16(dir_.Path() + "/");

    ASSERT_TRUE(LoadSettings(archive, folder));
    EXPECT_EQ(AppSettings.Network, stored);

    AppLaunchOptions = ParseLaunchOptions({"--limit-rate", "2M"});
    ASSERT_TRUE(LoadSettings(archive, folder));
    NetworkPolicy expected = stored;
    expected.limitRate = 2'097'152;
    EXPECT_EQ(AppSettings.Network, expected);
}

}  // namespace
}  // namespace korv::test
