// packsmith publish, the shipped download.php under PHP's built-in server, and
// packsmith update: the whole path a player's update takes, with real tools, and
// what it prints of a server's text.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "Units/Bzip.h"
#include "Units/Manifest.h"
#include "tests/support/FaultServer.h"
#include "tests/support/PhpServer.h"
#include "tests/support/ServerTree.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace korv::test {
namespace {

// Fixture for the end-to-end tests: each test gets a fresh source, server and client folder, a
// tree published by packsmith, and a PHP server that serves the published tree.
class UpdateEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        source_.WriteFile("readme.txt", "Welcome to Korvessa\n");
        source_.WriteFile("bin/korvessa", "#!/bin/sh\necho game\n");
        source_.WriteFile("data/ui/main menu.pak", std::string(300000, 'm'));
        source_.WriteFile("data/\xc3\xa9t\xc3\xa9.dat", "summer");
        source_.WriteFile("data/empty.dat", "");
        // Over 10 MiB once compressed, so it travels in a request of its own.
        std::string big(11 * 1024 * 1024 + 100, '\0');
        uint64_t x = 88172645463325252ull;
        for (size_t i = 0; i < big.size(); i += 8) {
            // A xorshift64 step, so the bytes look random and bzip2 cannot shrink them below the
            // 10 MiB mark. Zeros or a repeated letter would compress to almost nothing.
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            std::memcpy(&big[i], &x, std::min<size_t>(8, big.size() - i));
        }
        source_.WriteFile("packs/world.pak", big);
        source_.WriteFile("settings.ini", "volume=5\n");
        const auto published =
            RunProcess({KORV_PACKSMITH, "publish", source_.Path(), server_.Path(), "--critical",
                        "bin/*", "--once", "settings.ini", "--timestamp", "5A1B2C3D"});
        ASSERT_EQ(published.exitCode, 0) << published.err;
        php_ = std::make_unique<PhpServer>(server_.Path());
    }

    // Runs the real packsmith update against the PHP server into client_. Any extra flags go after
    // the fixed ones.
    ProcessResult Update(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> argv = {KORV_PACKSMITH,  "update", "--server",
                                         php_->BaseUrl(), "--dir",  client_.Path()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return RunProcess(argv);
    }

    // Compares every published file byte for byte. data.dat is left out because only the client
    // writes it.
    void ExpectSameAsSource() {
        for (const char* f :
             {"readme.txt", "bin/korvessa", "data/ui/main menu.pak", "data/\xc3\xa9t\xc3\xa9.dat",
              "data/empty.dat", "packs/world.pak", "settings.ini"}) {
            EXPECT_EQ(client_.ReadFile(f), source_.ReadFile(f)) << f;
        }
    }

    // source_ feeds publish, server_ holds what publish wrote and what PHP serves, and client_
    // plays the player's game folder.
    TempDir source_, server_, client_;
    // Held by pointer because it can only be built in SetUp, after publish has filled server_.
    std::unique_ptr<PhpServer> php_;
};

// Three runs on one folder: a fill from empty, a run with nothing to do, then a --full run after
// local damage.
TEST_F(UpdateEndToEndTest, EmptyFolderFilledThenUpToDateThenRepaired) {
    auto r = Update();
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err << php_->Log();
    EXPECT_NE(r.out.find("You may start the game"), std::string::npos);
    ExpectSameAsSource();
    // data.dat holds the published timestamp 0x5A1B2C3D as eight little-endian bytes: 3D 2C 1B 5A
    // followed by four zero bytes.
    EXPECT_EQ(client_.ReadFile("data.dat"), std::string("\x3D\x2C\x1B\x5A\0\0\0\0", 8));
    // The large pack was asked for by its own name, the rest in one batch.
    const std::string log = php_->Log();
    EXPECT_NE(log.find("/packs/world.pak.bz2"), std::string::npos) << log;
    EXPECT_NE(log.find("/download.php"), std::string::npos) << log;

    // With data.dat matching the server, the second run reports that nothing needs fetching.
    r = Update();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("All files are up to date"), std::string::npos) << r.out;

    // readme.txt is an ordinary file, so --full restores it. settings.ini was published with
    // --once, so the player's edit survives.
    client_.WriteFile("readme.txt", "damaged");
    client_.WriteFile("settings.ini", "volume=11\n");
    r = Update({"--full"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(client_.ReadFile("readme.txt"), "Welcome to Korvessa\n");
    // Fetched once, then the player's own.
    EXPECT_EQ(client_.ReadFile("settings.ini"), "volume=11\n");
}

// A plain file named data stands where the data/ folder must be created. The run must fail with
// status 1 and name that path.
TEST_F(UpdateEndToEndTest, FolderThatIsAFileFails) {
    client_.WriteFile("data", "not a folder");
    const auto r = Update();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("17: data"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Could not update files"), std::string::npos) << r.out;
}

// Without the stream, download.php answers with a text error line. The client feeds that line to
// the bzip2 decoder, and the decoder's failure carries the server's text to stderr.
TEST_F(UpdateEndToEndTest, MissingStreamOnTheServerFails) {
    std::remove((server_.Path() + "/readme.txt.bz2").c_str());
    const auto r = Update();
    EXPECT_EQ(r.exitCode, 1);
    // download.php's error line reaches the player as the decoder's box.
    EXPECT_NE(r.err.find("BZ_Error: -5: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("download.php: no such file: readme.txt.bz2"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("where readme.txt was expected"), std::string::npos) << r.out;
    // No data.dat is written after a failed run, so the next run does not treat the folder as
    // current.
    EXPECT_FALSE(client_.Exists("data.dat"));
}

// The folder is emptied before each --jobs value, so every run starts from nothing and must
// produce the same bytes.
TEST_F(UpdateEndToEndTest, EveryDecodingThreadCountGivesTheSameFolder) {
    for (const char* jobs : {"1", "2", "3"}) {
        std::filesystem::remove_all(client_.Path());
        std::filesystem::create_directories(client_.Path());
        const auto r = Update({"--jobs", jobs});
        ASSERT_EQ(r.exitCode, 0) << jobs << r.out << r.err;
        ExpectSameAsSource();
    }
}

// Without files.xml the built-in PHP server answers 404, and the client reports the reply as a bad
// manifest.
TEST_F(UpdateEndToEndTest, ServerWithoutManifestAnswers404) {
    std::remove((server_.Path() + "/files.xml").c_str());
    const auto r = Update();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Error in XML file!"), std::string::npos) << r.err;
}

// Swaps in a well-formed bzip2 stream of other content. Decoding succeeds, and only the MD5 check
// against the manifest catches it.
TEST_F(UpdateEndToEndTest, ADamagedStreamFailsNamesItsFileAndIsRepairedNextRun) {
    const std::string good = server_.ReadFile("readme.txt.bz2");
    std::string other;
    ASSERT_TRUE(BzCompress("a valid stream of the wrong file\n", other));
    server_.WriteFile("readme.txt.bz2", other);
    auto r = Update();
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("Could not update files\ndigest mismatch for readme.txt"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("Hashes mismatch!"), std::string::npos) << r.err;
    // The failed file is not written at all, and data.dat is absent. That lets the run after
    // restoring the stream fetch everything.
    EXPECT_FALSE(client_.Exists("data.dat"));
    EXPECT_FALSE(client_.Exists("readme.txt"));

    server_.WriteFile("readme.txt.bz2", good);
    r = Update();
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ExpectSameAsSource();
    EXPECT_TRUE(client_.Exists("data.dat"));
}

// Flips one bit of the player's large pack, so a --full check sees a digest mismatch and requests
// it again. The stream has been deleted, so that request gets a 404.
TEST_F(UpdateEndToEndTest, AnErrorPageForALargeFileKeepsThePlayersCopy) {
    ASSERT_EQ(Update().exitCode, 0);
    std::string copy = client_.ReadFile("packs/world.pak");
    copy[12345] ^= 1;  // damaged: a full check fetches it again
    client_.WriteFile("packs/world.pak", copy);
    std::remove((server_.Path() + "/packs/world.pak.bz2").c_str());
    const auto r = Update({"--full"});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("HTTP 404"), std::string::npos) << r.out;
    // Compared with == so a failure does not print two 11 MiB strings. The damaged copy must stay
    // as it was rather than be replaced by the error page.
    EXPECT_TRUE(client_.ReadFile("packs/world.pak") == copy);
}

// A stream that decodes to far more than the disk holds, on a real small file
// system: a tmpfs mounted in a private mount namespace, so that nothing is left
// mounted whatever happens to the test.
TEST(UpdateDiskFull, AStreamBombStopsAtTheReserveOnARealSmallFileSystem) {
    // Probe: if this machine will not let an unprivileged unshare mount a tmpfs in a private mount
    // namespace, the test is skipped rather than failed.
    if (RunProcess({"unshare", "-m", "sh", "-c", "mount -t tmpfs -o size=1m tmpfs /mnt"})
            .exitCode != 0) {
        GTEST_SKIP() << "this machine refuses a private mount namespace with a tmpfs";
    }
    TempDir server, client;
    // 96 MiB of zeros compresses to a tiny stream but decodes to four times the 24 MiB tmpfs used
    // below.
    const std::string bomb(96 * 1024 * 1024, '\0');
    std::string stream;
    ASSERT_TRUE(BzCompress(bomb, stream));
    server.WriteFile("bomb.dat.bz2", stream);
    // The manifest lists bomb.dat with the MD5 of the full 96 MiB and the stream's length. The
    // client therefore only finds out how big it is by decoding.
    server.WriteFile("files.xml", WriteManifest("10", std::nullopt,
                                                {{"bomb.dat", DigestToHex(Md5Of(bomb)),
                                                  static_cast<int64_t>(stream.size())}}));
    std::filesystem::copy_file(KORV_SOURCE_DIR "/server/download.php", server.Join("download.php"));
    PhpServer php(server.Path());
    // Inside the namespace: mount, keep an old copy, update, show what is left.
    const std::string script =
        "mount -t tmpfs -o size=24m tmpfs \"$1\" || exit 90\n"
        "printf 'old bomb' > \"$1/bomb.dat\"\n"
        "\"$2\" update --server \"$3\" --dir \"$1\" --keep-free 8\n"
        "echo \"exit=$?\"\n"
        "ls -A \"$1\"\n"
        "cat \"$1/bomb.dat\"\n";
    // The script gets the client path as $1, packsmith as $2 and the URL as $3. Its own exit
    // status is that of the final cat, so 0 means bomb.dat still exists, and 90 means the mount
    // failed.
    const auto r = RunProcess(
        {"unshare", "-m", "sh", "-c", script, "sh", client.Path(), KORV_PACKSMITH, php.BaseUrl()});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("disk is full"), std::string::npos) << r.out;
    // Update exits 1, and the folder holds only bomb.dat, with no leftover partial file. It still
    // contains the old bytes.
    EXPECT_NE(r.out.find("exit=1\nbomb.dat\nold bomb"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Not enough free disk space"), std::string::npos) << r.err;
}

// A file name with a C1 control (U+009B, a one-character CSI) in the manifest,
// and an HTML page with escape sequences where download.php should answer.
TEST(UpdateCommand, ServerTextReachesTheTerminalEscaped) {
    // A one-file tree whose name holds the bytes C2 9B.
    const ServerTree tree =
        BuildTree({{"x\xc2\x9b"
                    "2J.txt",
                    "content"}});
    // The manifest is served normally, but every batch request gets an HTML page with ESC, BEL and
    // CR bytes.
    FaultServer server(Routes({{"/files.xml", Reply::Ok(tree.manifest, "text/xml")},
                               {"/download.php", Reply::Ok("<html>\r\n<body>\x1b[2J\x1b]0;owned\x07"
                                                           "Busy\rretry</body>\r\n</html>\r\n",
                                                           "text/html")}}));
    TempDir client;
    const auto r = RunProcess(
        {KORV_PACKSMITH, "update", "--server", server.BaseUrl(), "--dir", client.Path()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find("Downloading x\\u009b2J.txt\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("where x\\u009b2J.txt was expected"), std::string::npos) << r.out;
    // The expected text shows how stderr renders it. CRLF becomes a newline, a lone CR becomes
    // \x0d, and ESC and BEL become \x1b and \x07.
    EXPECT_NE(r.err.find("BZ_Error: -5: <html>\n<body>\\x1b[2J\\x1b]0;owned\\x07Busy\\x0dretry"
                         "</body>\n</html>\n\n"),
              std::string::npos)
        << r.err;
    // Neither stream may contain raw ESC, BEL or CR, or the UTF-8 bytes of U+009B.
    for (const std::string& output : {r.out, r.err}) {
        EXPECT_EQ(output.find_first_of("\x1b\x07\r"), std::string::npos) << output;
        EXPECT_EQ(output.find("\xc2\x9b"), std::string::npos) << output;
    }
}

// Every malformed command line must exit 2 with the usage text. The cases cover missing options, a
// server or mirror URL without a trailing slash, an ftp mirror, an upward --game-exe path, and
// out-of-range or non-numeric values.
TEST(UpdateCommand, WrongArguments) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {},
             {"--server", "http://127.0.0.1:1"},
             {"--server", "http://127.0.0.1:1", "--dir", "/tmp/x"},
             {"--server", "http://127.0.0.1:1/", "--dir", "/tmp/x", "--game-exe", "../x"},
             {"--server", "http://127.0.0.1:1/", "--dir", "/tmp/x", "--keep-free", "lots"},
             {"--server", "http://127.0.0.1:1/", "--dir", "/tmp/x", "--jobs", "0"},
             {"--server", "http://127.0.0.1:1/", "--dir", "/tmp/x", "--jobs", "two"},
             {"--server", "http://127.0.0.1:1/", "--dir", "/tmp/x", "--retries", "101"},
             {"--server", "http://127.0.0.1:1/", "--dir", "/tmp/x", "--retries", "-1"},
             {"--server", "http://127.0.0.1:1/", "--dir", "/tmp/x", "--mirror", "ftp://m/"},
             {"--server", "http://127.0.0.1:1/", "--dir", "/tmp/x", "--mirror", "http://m"},
             {"--server", "http://127.0.0.1:1/", "--dir", "/tmp/x", "--limit-rate", "1.5M"},
             {"--server", "http://127.0.0.1:1/", "--dir", "/tmp/x", "--limit-rate", "2MB"},
             {"--server", "http://127.0.0.1:1/", "--dir", "/tmp/x", "--no-batch=1"},
             {"--server", "http://127.0.0.1:1/", "--dir", "/tmp/x", "--no-mirrors"},
             {"--bogus"}}) {
        std::vector<std::string> argv = {KORV_PACKSMITH, "update"};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto r = RunProcess(argv);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find("usage: packsmith update"), std::string::npos) << r.err;
    }
    // --help alone succeeds with status 0.
    EXPECT_EQ(RunProcess({KORV_PACKSMITH, "update", "--help"}).exitCode, 0);
}

}  // namespace
}  // namespace korv::test
