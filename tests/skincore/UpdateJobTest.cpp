// The update job's settings, built once for both front ends: the configured
// server and game, the job's switches, the window's controls, and the server
// always verified.
#include <gtest/gtest.h>

#include "skincore/UpdateJob.h"
#include "tests/support/fakes/FakeControls.h"

namespace korv {
namespace {

// The same configuration and controls are checked under all three switch sets; only backup and
// fullCheck may differ between them, and every other field must come through unchanged each time.
TEST(UpdateJob, SettingsComeFromTheConfigurationControlsAndSwitches) {
    Settings settings;
    settings.Address = u"https://updates.example/client/";
    settings.GameExe = u"bin\\game.exe";
    settings.Network.retries = 4;
    settings.Network.mirrors = {"https://mirror.example/client/"};
    settings.Network.limitRate = 512 * 1024;
    settings.Network.noBatch = true;
    test::FakeLabel status, amount, speed;
    test::FakeBar fileBar, totalBar;
    test::FakeButton start, fullCheck;
    const TStringList texts;
    // Each pointer is compared on its own below, so swapping two controls of the same kind, such
    // as the two labels, would fail.
    const JobControls controls{&status,   &amount, &speed,     &fileBar,
                               &totalBar, &start,  &fullCheck, &texts};
    for (const JobSwitches switches :
         {FirstJobSwitches(true), FirstJobSwitches(false), FullCheckJobSwitches()}) {
        SCOPED_TRACE(testing::Message() << switches.backup << switches.fullCheck);
        const DownloadSettings s = MakeDownloadSettings(settings, controls, switches);
        EXPECT_EQ(s.serverAddress, settings.Address);
        EXPECT_EQ(s.gameExecutable, settings.GameExe);
        EXPECT_EQ(s.backup, switches.backup);
        EXPECT_EQ(s.fullCheck, switches.fullCheck);
        EXPECT_EQ(s.statusLabel, &status);
        EXPECT_EQ(s.amountLabel, &amount);
        EXPECT_EQ(s.speedLabel, &speed);
        EXPECT_EQ(s.fileBar, &fileBar);
        EXPECT_EQ(s.totalBar, &totalBar);
        EXPECT_EQ(s.startButton, &start);
        EXPECT_EQ(s.fullCheckButton, &fullCheck);
        EXPECT_EQ(s.statusTexts, &texts);
        // Neither verification is skipped under any switch set.
        EXPECT_FALSE(s.skipPeerVerification);
        EXPECT_FALSE(s.skipHostVerification);
        // The network block is compared whole, so retries, mirrors, rate limit and noBatch all
        // have to be carried over.
        EXPECT_EQ(s.network, settings.Network);
    }
}

}  // namespace
}  // namespace korv
