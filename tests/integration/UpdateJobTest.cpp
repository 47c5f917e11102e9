// Whole update jobs against servers on 127.0.0.1: a scripted server that plays
// a real update server's part (and its faults), and nginx for TLS.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/FileSystem.h"
#include "tests/integration/ClientJobFixture.h"
#include "tests/support/FreePort.h"
#include "tests/support/NginxServer.h"

namespace korv::test {
namespace {

using UpdateJobTest = ClientJobTest;

// Two runs against one server: the first fills an empty client folder, and the second sees the
// same manifest and fetches nothing but the manifest.
TEST_F(UpdateJobTest, FillsAnEmptyFolderThenFindsItUpToDate) {
    const auto files = DemoFiles();
    // The hex string becomes the manifest timestamp, which is read back below as 0x5A1B2C3D, both
    // from data.dat and from the stored value.
    server_.SetHandler(TreeHandler(BuildTree(files, "5A1B2C3D")));
    Run(server_.BaseUrl());
    ExpectEndState(6, u"You may start the game");
    for (const auto& f : files) {
        EXPECT_EQ(client_.ReadFile(FixPath(std::string_view(f.path))), f.content) << f.path;
    }
    EXPECT_TRUE(h_.messages->Calls().empty());
    // Newer manifest: its timestamp is recorded, little-endian, 8 bytes.
    EXPECT_EQ(client_.ReadFile("data.dat"), std::string("\x3D\x2C\x1B\x5A\0\0\0\0", 8));
    EXPECT_EQ(h_.storedTimestamp, 0x5A1B2C3D);
    // Small files travel in one batch after the manifest.
    EXPECT_EQ(Targets(), (std::vector<std::string>{"GET /files.xml", "POST /download.php"}));

    // Cleared so that the request list checked next holds only the second run's requests.
    server_.ClearRequests();
    Run(server_.BaseUrl());
    // End state 7 rather than 6, because nothing had to be downloaded.
    ExpectEndState(7, u"All files are up to date");
    EXPECT_EQ(Targets(), (std::vector<std::string>{"GET /files.xml"}));
}

TEST_F(UpdateJobTest, FullCheckRepairsADamagedFile) {
    const auto files = DemoFiles();
    server_.SetHandler(TreeHandler(BuildTree(files, "20")));
    Run(server_.BaseUrl());
    // Same length as the served text but a different last letter, so a size check alone would not
    // notice the damage.
    client_.WriteFile("readme.txt", "Welcome to Korvessb\n");
    // Same timestamp, normal mode: an existing ordinary file is trusted.
    Run(server_.BaseUrl());
    EXPECT_EQ(h_.outcome, JobOutcome::UpToDate);
    EXPECT_EQ(client_.ReadFile("readme.txt"), "Welcome to Korvessb\n");
    // The extra argument asks for a full check, which compares existing files with the manifest
    // and restores readme.txt.
    Run(server_.BaseUrl(), true);
    ExpectEndState(6, u"You may start the game");
    EXPECT_EQ(client_.ReadFile("readme.txt"), "Welcome to Korvessa\n");
    // A file that was not damaged still reads as served after the full check.
    EXPECT_EQ(client_.ReadFile("config.ini"), "volume=5\n");
}

TEST_F(UpdateJobTest, StateFileOnlyForNewerManifestsAfterSuccess) {
    const auto files = DemoFiles();
    // Stored and served timestamps are both 0x30, so the manifest is not newer and the state file
    // must stay unwritten.
    h_.storedTimestamp = 0x30;
    server_.SetHandler(TreeHandler(BuildTree(files, "30")));
    Run(server_.BaseUrl());
    EXPECT_EQ(h_.outcome, JobOutcome::MayStart);
    EXPECT_FALSE(client_.Exists("data.dat"));  // equal: not newer

    server_.SetHandler(TreeHandler(BuildTree({{"new.txt", "x"}}, "FFFFFFFFFFFFFFFF")));
    Run(server_.BaseUrl());
    EXPECT_FALSE(client_.Exists("data.dat"));  // negative: older
    EXPECT_EQ(h_.storedTimestamp, 0x30);

    // A newer manifest whose download fails leaves everything as it was.
    auto broken = BuildTree({{"new2.txt", "y"}}, "40");
    // With no streams to serve, the batch download fails after a newer manifest (0x40) was read,
    // so only the failure path can keep data.dat absent.
    broken.streams.clear();
    server_.SetHandler(TreeHandler(broken));
    Run(server_.BaseUrl());
    EXPECT_EQ(h_.outcome, JobOutcome::Failed);
    EXPECT_FALSE(client_.Exists("data.dat"));
    EXPECT_EQ(h_.storedTimestamp, 0x30);
}

TEST_F(UpdateJobTest, BackupFolderClearedOnlyBeforeFullVerification) {
    server_.SetHandler(TreeHandler(BuildTree({{"a.txt", "a"}}, "50")));
    client_.WriteFile("backup/old/save.bak", "old");
    h_.storedTimestamp = 0x50;
    Run(server_.BaseUrl(), false, true);  // not newer, not full: kept
    EXPECT_TRUE(client_.Exists("backup/old/save.bak"));
    h_.storedTimestamp = 0x10;
    Run(server_.BaseUrl(), false, true);  // newer: full mode, cleared and recreated
    EXPECT_FALSE(client_.Exists("backup/old"));
    // The backup folder itself exists again afterwards; only what was inside it was removed.
    EXPECT_TRUE(DirectoryExists(Utf8ToUtf16(client_.Join("backup"))));
}

TEST_F(UpdateJobTest, UnreachableServerFailsInEnglishWhateverTheLanguage) {
    // The status texts are swapped for the second set, yet the caption expected below is still the
    // English one.
    h_.texts = SecondStatusTexts();
    // A free port has nothing listening on it, so the connection is refused before any manifest
    // arrives.
    Run("http://127.0.0.1:" + std::to_string(FindFreePort()) + "/");
    ExpectEndState(3, u"Could not update files");
}

TEST_F(UpdateJobTest, StalledTransfersFailInsteadOfWaitingForever) {
    JobEnvironment env = h_.Environment(client_.Path());
    // One second of silence ends a transfer, which keeps each stalled case short.
    env.stallSeconds = 1;
    const auto tree = BuildTree({{"a.txt", "alpha"}});
    // The head announces 100000 bytes, far more than the few bytes that follow, so the reader
    // keeps waiting for a body that never comes.
    const std::string head = Reply::Head(200, {{"Content-Length", "100000"}});
    // Each stalls after a beginning its reader takes.
    const std::pair<const char*, std::string> legs[] = {
        {"/files.xml", "<fi"}, {"/download.php", tree.streams.at("a.txt.bz2").substr(0, 10)}};
    for (const auto& [stalled, begun] : legs) {
        // The handler is replaced on each pass, so each run stalls only that pass's path and
        // serves the other one normally.
        server_.SetHandler([&](const Request& r) {
            if (r.Path() == stalled) return Reply::Stall(head + begun);
            return TreeHandler(tree)(r);
        });
        RunWith(server_.BaseUrl(), env);
        ExpectEndState(3, u"Could not update files");
        ASSERT_TRUE(h_.failure.has_value()) << stalled;
        EXPECT_EQ(h_.failure->kind, FailureKind::TimedOut) << stalled;
    }
}

TEST_F(UpdateJobTest, NotFoundPageAsManifestAbortsWithTheErrorDisplay) {
    server_.SetHandler(TreeHandler(ServerTree{}));
    server_.SetHandler([](const Request&) {
        return Reply::Status(404, "<html><body><h1>404 Not Found</h1><hr></body></html>",
                             "text/html");
    });
    Run(server_.BaseUrl());
    // Two boxes are expected: the XML error caption first, then one flagged as an exception.
    const auto calls = h_.messages->Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].caption, u"Error in XML file!");
    EXPECT_TRUE(calls[1].exception);
    // Aborted: no end stage, so the buttons stay disabled.
    EXPECT_FALSE(h_.start.Enabled());
}

TEST_F(UpdateJobTest, AnnouncedLengthDrivesTheManifestBars) {
    const auto tree = BuildTree(DemoFiles());
    server_.SetHandler(TreeHandler(tree));
    Run(server_.BaseUrl());
    // The header's length became both maxima before the body arrived.
    const auto& log = h_.totalBar.log;
    // The server sends the manifest's byte count as Content-Length, so finding "max=N" in the
    // total bar's log shows the bar was sized from the header.
    const std::string announced = "max=" + std::to_string(tree.manifest.size());
    EXPECT_NE(std::find(log.begin(), log.end(), announced), log.end());
    const auto& captions = h_.amount.captions;
    // A manifest this small rounds to 0.0 MB on both sides of the amount caption.
    EXPECT_NE(std::find(captions.begin(), captions.end(), u"0.0 MB of 0.0 MB"), captions.end());
}

TEST_F(UpdateJobTest, LargeEntriesOneGetEachWithLiteralSlashes) {
    // The last field is the announced size: entries above 10 MiB get one GET each, with
    // backslashes sent as slashes and the space and non-ASCII bytes percent-encoded, while
    // exact.bin, at exactly 10 MiB, still joins the batch with small.txt.
    std::vector<ClientFile> files = {
        {"small.txt", "s"},
        {"data\\ui\\big file.pak", "big", false, false, 10 * MiB + 1},
        {"data\\\xc3\xa4rger.bin", "umlaut", false, false, 10 * MiB + 2},
        {"exact.bin", "e", false, false, 10 * MiB},
    };
    server_.SetHandler(TreeHandler(BuildTree(files)));
    Run(server_.BaseUrl());
    EXPECT_EQ(h_.outcome, JobOutcome::MayStart);
    EXPECT_EQ(Targets(),
              (std::vector<std::string>{"GET /files.xml", "GET /data/ui/big%20file.pak.bz2",
                                        "GET /data/%C3%A4rger.bin.bz2", "POST /download.php"}));
    // The batch POST is the last request, so its body lists the batched names.
    const auto batch = BatchNames(server_.Requests().back().body);
    EXPECT_EQ(batch, (std::vector<std::string>{"small.txt.bz2", "exact.bin.bz2"}));
    EXPECT_EQ(server_.Requests().back().Header("Content-Type"),
              "application/x-www-form-urlencoded");
    // The client writes the file under a slash-separated path.
    EXPECT_EQ(client_.ReadFile("data/\xc3\xa4rger.bin"), "umlaut");
}

TEST_F(UpdateJobTest, BatchesCloseWhenTheirSumPassesTwentyMiB) {
    struct Case {
        const char* name;
        std::vector<int64_t> sizes;
        std::vector<size_t> batchSizes;
    };
    // Each entry is added before the sum is tested. For 10, 10, 1, 5: after two entries the sum is
    // exactly 20 MiB and the batch stays open; the 1-byte entry passes 20 MiB and closes it with
    // three; the 5-byte entry starts a second batch.
    const Case cases[] = {
        {"ThreeOfEightMiBInOne", {8 * MiB, 8 * MiB, 8 * MiB}, {3}},
        {"ExactlyTwentyDoesNotClose", {10 * MiB, 10 * MiB, 1, 5}, {3, 1}},
        {"PassingClosesAtThatEntry", {10 * MiB, 10 * MiB + 1 - 1, 2, 3, 4}, {3, 2}},
        {"OneSmallEntry", {5}, {1}},
    };
    for (const auto& c : cases) {
        // Each case gets its own fresh folder through Run, so files from an earlier case never
        // count as up to date.
        TempDir dir;
        std::vector<ClientFile> files;
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            // "f" + std::to_string(i) draws a false -Wrestrict from GCC 12 at -O3.
            files.push_back({std::string("f").append(std::to_string(i)),
                             "content " + std::to_string(i), false, false, c.sizes[i]});
        }
        server_.ClearRequests();
        server_.SetHandler(TreeHandler(BuildTree(files)));
        Run(server_.BaseUrl(), false, false, &dir);
        EXPECT_EQ(h_.outcome, JobOutcome::MayStart) << c.name;
        std::vector<size_t> batches;
        for (const auto& r : server_.Requests()) {
            // Only POSTs are batches; the manifest GET is skipped.
            if (r.method == "POST") batches.push_back(BatchNames(r.body).size());
        }
        EXPECT_EQ(batches, c.batchSizes) << c.name;
    }
}

TEST_F(UpdateJobTest, BatchListKeepsManifestSeparators) {
    server_.SetHandler(TreeHandler(BuildTree({{"a.txt", "a"}, {"data\\b c\\\xc3\xa9.pak", "b"}})));
    Run(server_.BaseUrl());
    EXPECT_EQ(h_.outcome, JobOutcome::MayStart);
    const Request post = server_.Requests().back();
    EXPECT_EQ(BatchNames(post.body),
              (std::vector<std::string>{"a.txt.bz2", "data\\b c\\\xc3\xa9.pak.bz2"}));
    // The body is percent-encoded in full: nothing but unreserved bytes and escapes.
    EXPECT_EQ(post.body.find_first_not_of(
                  "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~%=", 0),
              std::string::npos);
    // On the client, the backslash-separated manifest path becomes a slash-separated file path.
    EXPECT_EQ(client_.ReadFile("data/b c/\xc3\xa9.pak"), "b");
}

TEST_F(UpdateJobTest, FolderThatIsAFileStopsTheStage) {
    // A plain file named data blocks creating the data folder, so the stage stops before any
    // download.
    client_.WriteFile("data", "I am a file");
    server_.SetHandler(TreeHandler(BuildTree({{"data\\a.pak", "a"}})));
    Run(server_.BaseUrl());
    ExpectEndState(3, u"Could not update files");
    const auto calls = h_.messages->Calls();
    ASSERT_EQ(calls.size(), 1u);
    // The box gives the clashing path as its text and the error number as its caption.
    EXPECT_EQ(calls[0].text, u"data");
    EXPECT_EQ(calls[0].caption, u"17");  // EEXIST
    EXPECT_EQ(Targets(), (std::vector<std::string>{"GET /files.xml"}));
}

TEST_F(UpdateJobTest, FaultyBodiesFailTheStage) {
    const std::vector<ClientFile> files = {{"a.txt", "alpha"}, {"b.txt", "beta"}};
    const auto tree = BuildTree(files);
    const std::string a = tree.streams.at("a.txt.bz2");
    const std::string b = tree.streams.at("b.txt.bz2");
    struct Case {
        const char* name;
        Reply batch;
        const char16_t* boxCaption;  // nullptr: no box
    };
    // The first three bodies fail without a box: b's stream is missing, the connection is cut 10
    // bytes into b, or b is cut short in a complete reply. The last two show a bzip2 error box.
    const Case cases[] = {
        {"FileLeftOut", Reply::Ok(a), nullptr},
        {"CutInsideAStream", Reply::CutAfter(a + b, a.size() + 10), nullptr},
        {"CutButComplete", Reply::Ok(a + b.substr(0, 10)), nullptr},
        {"ErrorPage", Reply::Status(404, "<html>Not Found</html>", "text/html"), u"BZ_Error: -5"},
        {"ExtraStream", Reply::Ok(a + b + a), u"BZ_Error: -2"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        h_.messages->Clear();
        // The handler captures c by reference, so it always answers with the current case's body.
        server_.SetHandler([&](const Request& r) {
            if (r.method == "POST") return c.batch;
            return Reply::Ok(tree.manifest);
        });
        Run(server_.BaseUrl(), false, false, &dir);
        EXPECT_EQ(h_.outcome, JobOutcome::Failed) << c.name;
        EXPECT_EQ(h_.status.Caption(), u"Could not update files") << c.name;
        const auto calls = h_.messages->Calls();
        if (c.boxCaption) {
            ASSERT_EQ(calls.size(), 1u) << c.name;
            EXPECT_EQ(calls[0].caption, c.boxCaption) << c.name;
        } else {
            EXPECT_TRUE(calls.empty()) << c.name;
        }
        // No case writes data.dat, because the timestamp is stored only after a successful job.
        EXPECT_FALSE(dir.Exists("data.dat")) << c.name;
    }
}

TEST_F(UpdateJobTest, SingleFileBodyWithoutItsStreamIsNotAskedForAgain) {
    const std::vector<ClientFile> files = {{"big.bin", "payload", false, false, 11 * MiB}};
    const auto tree = BuildTree(files);
    const std::string stream = tree.streams.at("big.bin.bz2");
    // Three bodies for the single 11 MiB file: empty, the stream without its last four bytes, and
    // the connection cut after 20 bytes.
    for (const Reply& reply : {Reply::Ok(""), Reply::Ok(stream.substr(0, stream.size() - 4)),
                               Reply::CutAfter(stream, 20)}) {
        server_.ClearRequests();
        server_.SetHandler([&](const Request& r) {
            if (r.Path() == "/files.xml") return Reply::Ok(tree.manifest);
            return reply;
        });
        ::unlink(client_.Join("big.bin").c_str());
        Run(server_.BaseUrl());
        EXPECT_EQ(h_.outcome, JobOutcome::Failed);
        // Exactly two requests, the manifest and one GET, show that the failed file is not asked
        // for again within the job.
        EXPECT_EQ(server_.Requests().size(), 2u);
    }
    // The partial file was closed: the next job writes it whole (a stream with
    // its end mark cut off had written everything but was still refused).
    server_.SetHandler(TreeHandler(tree));
    Run(server_.BaseUrl());
    EXPECT_EQ(h_.outcome, JobOutcome::MayStart);
    EXPECT_EQ(client_.ReadFile("big.bin"), "payload");
}

TEST_F(UpdateJobTest, RefusedManifestPathTouchesNothing) {
    // The path with .. makes the whole manifest refused, so even the ordinary entry is neither
    // downloaded nor written.
    auto tree = BuildTree({{"ok.txt", "fine"}, {"..\\evil.dll", "bad"}});
    server_.SetHandler(TreeHandler(tree));
    Run(server_.BaseUrl());
    ExpectEndState(3, u"Could not update files");
    EXPECT_FALSE(client_.Exists("ok.txt"));
    EXPECT_EQ(Targets(), (std::vector<std::string>{"GET /files.xml"}));
}

TEST_F(UpdateJobTest, HttpsVerifiesTheCertificateUnlessTold) {
    TempDir docroot;
    const auto tree = BuildTree({{"a.txt", "secure"}});
    docroot.WriteFile("files.xml", tree.manifest);
    docroot.WriteFile("a.txt.bz2", tree.streams.at("a.txt.bz2"));
    // Batches go through to the scripted server playing download.php.
    server_.SetHandler(TreeHandler(tree));
    // nginx serves files.xml and the stream over TLS from docroot, and passes batch requests on to
    // the scripted server's port.
    NginxServer nginx({docroot.Path(), server_.Port(), true});
    Run(nginx.BaseUrl());
    // With certificate verification on, the first run fails and writes nothing.
    ExpectEndState(3, u"Could not update files");
    EXPECT_FALSE(client_.Exists("a.txt"));

    // Setting skipPeer_ turns verification off, so the same nginx server now completes the job.
    skipPeer_ = true;
    Run(nginx.BaseUrl());
    ExpectEndState(6, u"You may start the game");
    EXPECT_EQ(client_.ReadFile("a.txt"), "secure");
}

}  // namespace
}  // namespace korv::test
