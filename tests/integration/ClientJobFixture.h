#pragma once
// Whole update jobs on a client folder of their own, run from another working
// folder, against servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/Chdir.h"
#include "tests/support/ServerTree.h"
#include "tests/support/TempDir.h"
#include "tests/support/fakes/FakeControls.h"

namespace korv::test {

inline constexpr int64_t MiB = 1024 * 1024;

class ClientJobTest : public ::testing::Test {
  protected:
    // Runs a job on the client folder (or on folder), from another working
    // folder that must stay untouched.
    void Run(const std::string& address, bool fullCheck = false, bool backup = false,
             const TempDir* folder = nullptr) {
        RunWith(address, h_.Environment((folder ? folder : &client_)->Path()), fullCheck, backup);
    }
    void RunWith(const std::string& address, const JobEnvironment& env, bool fullCheck = false,
                 bool backup = false) {
        DownloadSettings s = h_.Settings(address);
        s.fullCheck = fullCheck;
        s.backup = backup;
        s.skipPeerVerification = skipPeer_;
        s.network = network_;
        ScopedChdir elsewhere(workingFolder_.Path());
        cause_ = h_.RunJob(s, env);
        EXPECT_TRUE(std::filesystem::is_empty(workingFolder_.Path()));
    }

    // The outcome follows from the status the end stage left: 6 may start,
    // 7 up to date, 3 failed.
    void ExpectEndState(int statusTag, const std::u16string& caption) {
        EXPECT_EQ(h_.outcome, statusTag == 6   ? JobOutcome::MayStart
                              : statusTag == 7 ? JobOutcome::UpToDate
                                               : JobOutcome::Failed);
        EXPECT_EQ(h_.status.Tag(), statusTag);
        EXPECT_EQ(h_.status.Caption(), caption);
        EXPECT_TRUE(h_.start.Enabled());
        EXPECT_TRUE(h_.fullCheck.Enabled());
        EXPECT_EQ(h_.fileBar.Max(), 1);
        EXPECT_EQ(h_.fileBar.Position(), 1);
        EXPECT_EQ(h_.totalBar.Max(), 1);
        EXPECT_EQ(h_.totalBar.Position(), 1);
        // A failed job's amount line says why (its controls shown, not
        // obeyed); otherwise the end stage empties and hides it.
        const bool failed = !cause_.empty();
        EXPECT_EQ(h_.amount.Caption(), failed ? Utf8ToUtf16(EscapeControls(cause_)) : u"");
        EXPECT_EQ(h_.amount.Visible(), failed);
        EXPECT_EQ(h_.speed.Caption(), u"");
        EXPECT_FALSE(h_.speed.Visible());
    }

    std::vector<std::string> Targets() const {
        std::vector<std::string> t;
        for (const auto& r : server_.Requests()) t.push_back(r.method + " " + r.target);
        return t;
    }

    TempDir client_;
    TempDir workingFolder_;
    JobHarness h_;
    std::string cause_;
    FaultServer server_;
    bool skipPeer_ = false;
    NetworkPolicy network_;  // the settings' network record
};

inline std::vector<ClientFile> DemoFiles() {
    std::string big;
    for (int i = 0; i < 20000; ++i) big += std::to_string(i * 2654435761u) + ",";
    return {{"readme.txt", "Welcome to Korvessa\n"},
            {"bin\\game.exe", "ELF pretend", true},
            {"data\\ui\\big file.pak", big},
            {"data\\empty.dat", ""},
            {"config.ini", "volume=5\n", false, true}};
}

}  // namespace korv::test
