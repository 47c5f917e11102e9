// packsmith configure and show, run as the operator runs them, on a copy of a
// real executable.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "config/NetworkRecord.h"
#include "config/Settings.h"
#include "platform/ResourceArchive.h"
#include "tests/support/PeImage.h"
#include "tests/support/SettingsSample.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TinyPng.h"

#ifdef KORV_PACKSMITH

namespace korv::test {
namespace {

// /bin/true exits 0, so running the configured copy shows it still starts.
constexpr char kSmallBinary[] = "/bin/true";

ProcessResult Packsmith(std::vector<std::string> args) {
    args.insert(args.begin(), KORV_PACKSMITH);
    return RunProcess(args);
}

class ConfigureTest : public ::testing::Test {
  protected:
    // Each test works on a fresh executable copy of the small binary, with mode 0755.
    ConfigureTest() : launcher_(dir_.Join("launcher")) {
        std::filesystem::copy_file(kSmallBinary, launcher_);
        ::chmod(launcher_.c_str(), 0755);
    }

    ProcessResult Configure(std::vector<std::string> extra) {
        std::vector<std::string> args = {"configure", launcher_};
        args.insert(args.end(), extra.begin(), extra.end());
        return Packsmith(args);
    }

    // Records decodes the settings resource from the launcher on disk. It throws when the block is
    // missing or damaged, so a test cannot read default records by mistake.
    SettingsRecords Records() const {
        const ResourceArchive archive(launcher_);
        const auto block = archive.Find(RT_RCDATA, kSettingsResource);
        if (!block) throw std::runtime_error("no settings block");
        const auto records = DecodeSettingsBlock(*block);
        if (!records) throw std::runtime_error("damaged settings block");
        return *records;
    }

    // Bytes returns the whole file, for comparisons that are exact to the byte.
    std::string Bytes() const { return dir_.ReadFile("launcher"); }

    TempDir dir_;
    std::string launcher_;
};

TEST_F(ConfigureTest, ConfigureThenShow) {
    const std::string program = Bytes();
    const ProcessResult r =
        Configure({"--address", "https://updates.example/korvessa/", "--game-exe", "bin/game.exe",
                   "--shortcut-name", "Korvessa Online", "--backup", "--reserved", "Ж r"});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    const SettingsRecords s = Records();
    EXPECT_EQ(s.reserved, u"Ж r");
    EXPECT_EQ(s.address, u"https://updates.example/korvessa/");
    EXPECT_EQ(s.shortcutName, u"Korvessa Online");
    EXPECT_EQ(s.noShortcut, u"0");
    EXPECT_EQ(s.backup, u"1");
    // bin/game.exe was given with a forward slash and is stored with a backslash.
    EXPECT_EQ(s.gameExe, u"bin\\game.exe");

    // The launcher's own reader agrees.
    const ResourceArchive archive(launcher_);
    ASSERT_TRUE(LoadSettings(archive, Utf8ToUtf16(dir_.Path() + "/")));
    EXPECT_FALSE(AppSettings.NoShortcut);
    EXPECT_TRUE(AppSettings.Backup);
    // AppSettings is global state filled in by LoadSettings; resetting it keeps later tests from
    // seeing these values.
    AppSettings = Settings();

    // Configuring must leave the program bytes, the 0755 mode and the ability to run unchanged.
    EXPECT_EQ(archive.ProgramBytes(), program);
    struct stat st {};
    ::stat(launcher_.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(RunProcess({launcher_}).exitCode, 0);

    const ProcessResult shown = Packsmith({"show", launcher_});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    // show prints the resource as "RCDATA" with its id, and each record as padded key, quoted
    // value and, for switches, the value as read.
    for (const char* line :
         {"RCDATA     64832", "Address       \"https://updates.example/korvessa/\"",
          "ShortcutName  \"Korvessa Online\"", "Reserved      \"Ж r\"",
          "NoShortcut    \"0\" -> false", "Backup        \"1\" -> true",
          "GameExe       \"bin\\game.exe\""}) {
        EXPECT_NE(shown.out.find(line), std::string::npos) << line << "\n" << shown.out;
    }
}

// With no options, the defaults are noShortcut "0", backup "0" and shortcutName "Korvessa". Mixed
// slashes in --game-exe come out as backslashes.
TEST_F(ConfigureTest, SwitchesAndDefaults) {
    struct Case {
        std::vector<std::string> options;
        std::u16string noShortcut, backup, shortcutName, gameExe;
    };
    const Case cases[] = {
        {{}, u"0", u"0", u"Korvessa", u"game.exe"},
        {{"--no-shortcut"}, u"1", u"0", u"Korvessa", u"game.exe"},
        {{"--backup", "--no-shortcut"}, u"1", u"1", u"Korvessa", u"game.exe"},
        {{"--game-exe=bin\\x64\\game.exe"}, u"0", u"0", u"Korvessa", u"bin\\x64\\game.exe"},
        {{"--game-exe", "bin/x64\\game.exe", "--shortcut-name=K"},
         u"0",
         u"0",
         u"K",
         u"bin\\x64\\game.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options));
        std::vector<std::string> args = {"--address", "http://127.0.0.1/"};
        bool gameExeGiven = false;
        // rfind(prefix, 0) == 0 is a prefix test, so both "--game-exe value" and
        // "--game-exe=value" count as given. Only when neither appears is the required option
        // added.
        for (const auto& o : c.options) gameExeGiven |= o.rfind("--game-exe", 0) == 0;
        if (!gameExeGiven) args.insert(args.end(), {"--game-exe", "game.exe"});
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProcessResult r = Configure(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const SettingsRecords s = Records();
        EXPECT_EQ(s.noShortcut, c.noShortcut);
        EXPECT_EQ(s.backup, c.backup);
        EXPECT_EQ(s.shortcutName, c.shortcutName);
        EXPECT_EQ(s.gameExe, c.gameExe);
        EXPECT_EQ(s.reserved, u"");
    }
}

// Three resources are written first, so the archive holds four once the settings block is added.
// The second configure keeps the file the same size, so the old block is replaced, not added to.
TEST_F(ConfigureTest, OtherResourcesStayAndTheBlockIsReplaced) {
    ResourceArchiveWriter writer;
    writer.Set(RT_RCDATA, 1, "form");
    writer.Set(RT_RCDATA, u"LOGO", "picture");
    writer.SetString(7, u"seven");
    writer.Save(launcher_);

    ASSERT_EQ(Configure({"--address", "http://a/", "--game-exe", "g.exe"}).exitCode, 0);
    const auto firstSize = std::filesystem::file_size(launcher_);
    ASSERT_EQ(Configure({"--address", "http://b/", "--game-exe", "g.exe"}).exitCode, 0);
    EXPECT_EQ(std::filesystem::file_size(launcher_), firstSize);

    const ResourceArchive archive(launcher_);
    EXPECT_EQ(archive.List().size(), 4u);
    EXPECT_EQ(archive.Find(RT_RCDATA, 1), "form");
    // A lookup with "logo" finds the resource written as "LOGO".
    EXPECT_EQ(archive.Find(RT_RCDATA, u"logo"), "picture");
    EXPECT_EQ(archive.LoadStr(7), u"seven");
    EXPECT_EQ(Records().address, u"http://b/");
}

// Plain HTTP lets anyone on the path hand out files and launchers: the
// operator is told, and the address is still written.
TEST_F(ConfigureTest, PlainHttpToAnotherHostIsWrittenWithAWarning) {
    struct Case {
        const char* address;
        bool warned;
    };
    const Case cases[] = {
        {"http://updates.example/korvessa/", true},
        {"HTTP://updates.example/", true},
        {"http://10.0.0.5:8080/", true},
        {"http://127.evil.example/", true},
        {"http://user@updates.example/", true},
        {"https://updates.example/", false},
        {"http://127.0.0.1:8080/", false},
        {"http://localhost/", false},
        {"http://[::1]:81/", false},
    };
    // The address must be written exactly as given whether or not a warning was printed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const ProcessResult r = Configure({"--address", c.address, "--game-exe", "g.exe"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(Records().address, Utf8ToUtf16(c.address));
        const bool warned =
            r.err.find("packsmith: warning:") != std::string::npos &&
            r.err.find("replace the game's files and the launcher") != std::string::npos &&
            r.err.find("https://") != std::string::npos;
        EXPECT_EQ(warned, c.warned) << r.err;
    }
}

// Every refused case must exit 2 with the usage text and leave the file byte for byte as it was.
// The cases cover bad addresses, absolute, rooted or climbing game paths, bad shortcut names and
// reserved text, missing required options, unknown options and bad network values.
TEST_F(ConfigureTest, RefusedArgumentsLeaveTheFileAlone) {
    ASSERT_EQ(Configure({"--address", "http://a/", "--game-exe", "g.exe"}).exitCode, 0);
    const std::string before = Bytes();
    const std::vector<std::string> cases[] = {
        {"--address", "http://a", "--game-exe", "g.exe"},
        {"--address", "", "--game-exe", "g.exe"},
        {"--address", "http://a/?x", "--game-exe", "g.exe"},
        {"--address", "http://a/", "--game-exe", "/usr/games/g.exe"},
        {"--address", "http://a/", "--game-exe", "\\g.exe"},
        {"--address", "http://a/", "--game-exe", "..\\g.exe"},
        {"--address", "http://a/", "--game-exe", "bin/../../g.exe"},
        {"--address", "http://a/", "--game-exe", "C:\\g.exe"},
        {"--address", "http://a/", "--game-exe", "bin/"},
        {"--address", "http://a/", "--game-exe", ""},
        {"--address", "http://a/", "--game-exe", "g.exe", "--shortcut-name", "../Desktop/x"},
        {"--address", "http://a/", "--game-exe", "g.exe", "--shortcut-name", ""},
        {"--address", "http://a/", "--game-exe", "g.exe", "--reserved", "a\nb"},
        {"--address", "http://a/", "--game-exe", "g\xff.exe"},
        {"--address", "http://a/"},
        {"--game-exe", "g.exe"},
        {"--address", "http://a/", "--game-exe", "g.exe", "--backup=1"},
        {"--address", "http://a/", "--game-exe", "g.exe", "--colour", "red"},
        {"--address", "http://a/", "--game-exe", "g.exe", "second-launcher"},
        {"--address", "http://a/", "--game-exe", "g.exe", "--retries", "101"},
        {"--address", "http://a/", "--game-exe", "g.exe", "--retries", "-1"},
        {"--address", "http://a/", "--game-exe", "g.exe", "--retries", "two"},
        {"--address", "http://a/", "--game-exe", "g.exe", "--mirror", "ftp://m/"},
        {"--address", "http://a/", "--game-exe", "g.exe", "--mirror", "https://m"},
        {"--address", "http://a/", "--game-exe", "g.exe", "--mirror", "https://m/ x/"},
        {"--address", "http://a/", "--game-exe", "g.exe", "--mirror", "https://m/", "--no-mirrors"},
        {"--address", "http://a/", "--game-exe", "g.exe", "--limit-rate", "0K"},
        {"--address", "http://a/", "--game-exe", "g.exe", "--limit-rate", "2MB"},
        {"--address", "http://a/", "--game-exe", "g.exe", "--batch", "--no-batch"},
        {"--address", "http://a/", "--game-exe", "g.exe", "--no-batch=1"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const ProcessResult r = Configure(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("usage: packsmith configure"), std::string::npos) << r.err;
        EXPECT_EQ(Bytes(), before);
    }
    // configure without a launcher, show without one and show with two are usage errors too.
    EXPECT_EQ(Packsmith({"configure"}).exitCode, 2);
    EXPECT_EQ(Packsmith({"show"}).exitCode, 2);
    EXPECT_EQ(Packsmith({"show", launcher_, launcher_}).exitCode, 2);
    // Nothing but the launcher: no temporary file was left either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 1);
}

// Each run's network options go over what the launcher carries; the default
// policy leaves no record, so such a launcher's block is what it always was.
TEST_F(ConfigureTest, NetworkSettingsAreKeptUntilChanged) {
    // Each step lists the options of one run and the network state expected after it. Steps run in
    // order against the same launcher, so options left out keep the previous run's values.
    struct Step {
        std::vector<std::string> options;
        int retries;
        std::vector<std::string> mirrors;
        int64_t limitRate;
        bool noBatch;
    };
    // 2M is 2 × 1,048,576 = 2,097,152 and 512k is 524,288. A new --mirror replaces the list rather
    // than adding to it, --no-mirrors empties it, --batch clears noBatch, and "--retries 0
    // --limit-rate none" brings back the default.
    const Step steps[] = {
        {{}, 0, {}, 0, false},
        {{"--retries", "3", "--mirror", "https://m1.example/k/", "--mirror=http://127.0.0.1:81/",
          "--limit-rate", "2M", "--no-batch"},
         3,
         {"https://m1.example/k/", "http://127.0.0.1:81/"},
         2'097'152,
         true},
        {{"--limit-rate=512k"},
         3,
         {"https://m1.example/k/", "http://127.0.0.1:81/"},
         524'288,
         true},
        {{"--mirror", "https://m3.example/"}, 3, {"https://m3.example/"}, 524'288, true},
        {{}, 3, {"https://m3.example/"}, 524'288, true},
        {{"--no-mirrors", "--batch"}, 3, {}, 524'288, false},
        {{"--retries", "0", "--limit-rate", "none"}, 0, {}, 0, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::PrintToString(step.options));
        std::vector<std::string> args = {"--address", "https://u.example/", "--game-exe", "g.exe"};
        args.insert(args.end(), step.options.begin(), step.options.end());
        const ProcessResult r = Configure(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const SettingsRecords records = Records();
        const NetworkPolicy expected{step.retries, step.mirrors, step.limitRate, step.noBatch};
        // A network record is present only when the policy differs from the default, so the last
        // step writes none.
        EXPECT_EQ(records.network.has_value(), expected != NetworkPolicy{});
        // The launcher's own reader agrees.
        EXPECT_EQ(Settings::FromRecords(records, 0).Network, expected);
    }
}

TEST_F(ConfigureTest, ShowPrintsTheNetworkSettings) {
    ASSERT_EQ(Configure({"--address", "https://u.example/", "--game-exe", "g.exe", "--retries", "5",
                         "--mirror", "https://m.example/", "--limit-rate", "1536K", "--no-batch"})
                  .exitCode,
              0);
    const ProcessResult shown = Packsmith({"show", launcher_});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    // 1536K is printed with its byte count, 1536 × 1024 = 1,572,864.
    for (const char* line :
         {"  Retries       5\n", "  Mirror        \"https://m.example/\"\n",
          "  LimitRate     1536K (1572864 bytes per second)\n", "  NoBatch       true"}) {
        EXPECT_NE(shown.out.find(line), std::string::npos) << line << "\n" << shown.out;
    }
}

// A malformed record stops the launcher at start: show says so and fails,
// configure refuses to build on it unless it replaces every setting.
TEST_F(ConfigureTest, AMalformedNetworkRecordIsRefused) {
    // The network record here starts like a version 1 record but has an unreadable retries line.
    SettingsRecords records = SampleSettingsRecords();
    records.network = u"korvessa-network 1\nretries=many";
    ResourceArchiveWriter writer;
    writer.Set(RT_RCDATA, kSettingsResource, EncodeSettingsBlock(records));
    writer.Save(launcher_);
    const std::string before = Bytes();

    const ProcessResult shown = Packsmith({"show", launcher_});
    // show must exit 1, mark the network line as malformed, and quote the bad text on stderr.
    EXPECT_EQ(shown.exitCode, 1);
    EXPECT_NE(shown.out.find("Network       malformed"), std::string::npos) << shown.out;
    EXPECT_NE(shown.err.find("retries=many"), std::string::npos) << shown.err;

    const std::vector<std::string> base = {"--address", "https://u.example/", "--game-exe",
                                           "g.exe"};
    // No partial set of network options is enough: each run exits 1, names --no-mirrors in its
    // message and leaves the file unchanged.
    for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{
             {}, {"--retries", "2"}, {"--no-mirrors", "--batch"}}) {
        SCOPED_TRACE(testing::PrintToString(extra));
        std::vector<std::string> args = base;
        args.insert(args.end(), extra.begin(), extra.end());
        const ProcessResult r = Configure(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("--no-mirrors"), std::string::npos) << r.err;
        EXPECT_EQ(Bytes(), before);
    }

    // Giving retries, --no-mirrors, a rate limit and --batch together replaces the whole record,
    // so configure succeeds and show reads the result.
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--retries", "2", "--no-mirrors", "--limit-rate", "none", "--batch"});
    const ProcessResult replaced = Configure(args);
    ASSERT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_EQ(Settings::FromRecords(Records(), 0).Network.retries, 2);
    EXPECT_EQ(Packsmith({"show", launcher_}).exitCode, 0);
}

// A newer packsmith's record means nothing here, and is kept as it is.
TEST_F(ConfigureTest, ANewerNetworkRecordIsKept) {
    // A record marked version 2 must come through a later configure unchanged, and show must still
    // succeed on it.
    SettingsRecords records = SampleSettingsRecords();
    records.network = u"korvessa-network 2\nbandwidth-plan=night";
    ResourceArchiveWriter writer;
    writer.Set(RT_RCDATA, kSettingsResource, EncodeSettingsBlock(records));
    writer.Save(launcher_);
    ASSERT_EQ(Configure({"--address", "https://u.example/", "--game-exe", "g.exe"}).exitCode, 0);
    EXPECT_EQ(Records().network, records.network);
    EXPECT_EQ(Packsmith({"show", launcher_}).exitCode, 0);
}

// Each command's --help exits 0 with that command's usage, and "help <command>" prints exactly the
// same text.
TEST_F(ConfigureTest, HelpOnEveryCommand) {
    for (const char* command : {"configure", "show"}) {
        const ProcessResult r = Packsmith({command, "--help"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_NE(r.out.find(std::string("usage: packsmith ") + command), std::string::npos);
        EXPECT_EQ(Packsmith({"help", command}).out, r.out);
    }
}

// configure on a missing path exits 1 and does not create the file. show fails on a missing path
// and on a directory.
TEST_F(ConfigureTest, MissingLauncherFails) {
    const std::string missing = dir_.Join("missing");
    EXPECT_EQ(
        Packsmith({"configure", missing, "--address", "http://a/", "--game-exe", "g"}).exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(Packsmith({"show", missing}).exitCode, 1);
    EXPECT_EQ(Packsmith({"show", dir_.Path()}).exitCode, 1);
}

// Each case starts from a fresh copy of the plain binary. The archive cases write an unrelated
// RCDATA 2 resource, so an archive exists with or without the settings block. show must exit 0 and
// say what is missing in each case.
TEST_F(ConfigureTest, ShowReportsWhatIsMissing) {
    struct Case {
        const char* what;
        std::optional<std::string> settings;  // nullopt: no archive; empty: no settings block
        const char* expected;
    };
    const Case cases[] = {
        {"plain binary", std::nullopt, "no resource archive"},
        {"archive without settings", "", "No settings block (RCDATA 64832)"},
        {"damaged settings", std::string("\x05", 1), "damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(launcher_);
        std::filesystem::copy_file(kSmallBinary, launcher_);
        if (c.settings) {
            ResourceArchiveWriter writer;
            writer.Set(RT_RCDATA, 2, "x");
            if (!c.settings->empty()) {
                writer.Set(RT_RCDATA, kSettingsResource, *c.settings);
            }
            writer.Save(launcher_);
        }
        const ProcessResult r = Packsmith({"show", launcher_});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
    }
}

TEST_F(ConfigureTest, ShowKeepsTerminalControlsOutOfItsOutput) {
    SettingsRecords records{u"\x1b]0;owned\a", u"http://a/\x1b[2J", u"\u202Egnp.exe", u"0", u"0",
                            u"g\U0001F5E1.exe"};
    ResourceArchiveWriter writer;
    writer.Set(RT_RCDATA, kSettingsResource, EncodeSettingsBlock(records));
    writer.Set(RT_RCDATA, u"\x1b[31mred", "x");
    writer.Save(launcher_);

    const ProcessResult r = Packsmith({"show", launcher_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\a'), std::string::npos);
    EXPECT_EQ(r.out.find("\u202E"), std::string::npos);
    EXPECT_NE(r.out.find("\"http://a/\\x1b[2J\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"\\u202egnp.exe\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"g\U0001F5E1.exe\""), std::string::npos) << r.out;
}

// A Windows launcher is configured, then signed; once signed, packsmith reads it
// but changes nothing, since new resources would break the signature.
TEST_F(ConfigureTest, SignedWindowsLauncherIsShownButNotChanged) {
    // A PE32+ image is configured first, and only then given a 512-byte signature. show must still
    // read it and report that it is signed.
    dir_.WriteFile("launcher", PeProgram(PeKind::Pe32Plus, 2048));
    ASSERT_EQ(Configure({"--address", "https://a/", "--game-exe", "g.exe"}).exitCode, 0);
    ASSERT_EQ(Records().address, u"https://a/");
    std::string image = Bytes();
    AppendSignature(image, 512);
    dir_.WriteFile("launcher", image);
    dir_.WriteFile("a.png", SolidPng(2, 2));

    const ProcessResult shown = Packsmith({"show", launcher_});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    for (const char* line :
         {"signed (certificate table 512 bytes)", "Address       \"https://a/\""}) {
        EXPECT_NE(shown.out.find(line), std::string::npos) << line << "\n" << shown.out;
    }

    // Both configure and skin on the signed file must exit 1 with a message that mentions signing
    // and says to sign after editing, and the bytes must stay exactly as signed.
    const std::vector<std::string> edits[] = {
        {"configure", launcher_, "--address", "https://b/", "--game-exe", "g.exe"},
        {"skin", launcher_, "1=" + dir_.Join("a.png")},
    };
    for (const auto& args : edits) {
        SCOPED_TRACE(args[0]);
        const ProcessResult r = Packsmith(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("signed"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("then sign it"), std::string::npos) << r.err;
        EXPECT_TRUE(Bytes() == image);
    }
    // The launcher and the picture: no temporary file was left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 2);
}

}  // namespace
}  // namespace korv::test

#endif  // KORV_PACKSMITH
