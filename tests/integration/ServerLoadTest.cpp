// The reference server the way an operator runs it: nginx with the site of
// server/nginx.conf.sample, download.php in the php-fpm pool of
// server/php-fpm-pool.conf.sample, and several packsmith update clients at once
// filling empty folders from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "Units/Curl.h"
#include "tests/support/NginxServer.h"
#include "tests/support/PhpFpmServer.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace korv::test {
namespace {

// Number of update processes run at once against the same server.
constexpr int kClients = 4;

using Files = std::vector<std::pair<std::string, std::string>>;

// The batched field decides which access-log counter must reach the expected total and which one
// must stay at zero.
struct LoadCase {
    const char* name;
    Files (*files)();  // made on use: some are megabytes
    // How every client fetches the files: in download.php batches, or each
    // file by its own GET.
    bool batched;
};

// Lets gtest print a failing parameter by its name instead of as raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

// Covers a name with a space, a non-ASCII name, an empty file and one 300000-byte file.
Files SmallTree() {
    return {{"readme.txt", "Welcome to Korvessa\n"},
            {"bin/korvessa", "#!/bin/sh\necho game\n"},
            {"data/ui/main menu.pak", std::string(300000, 'm')},
            {"data/\xc3\xa9t\xc3\xa9.dat", "summer"},
            {"data/empty.dat", ""},
            {"config/settings.ini", "volume=5\n"}};
}

// Enough small files that the batches hold hundreds of names each.
Files ManySmallFiles() {
    Files files;
    for (uint32_t i = 0; i < 600; ++i) {
        const std::string text = "file " + std::to_string(i) + "\n";
        // The sizes vary as 500 + (i*37) mod 6000 with seed i; for example, i = 2 gives 574 random
        // bytes between the two text lines. The paths spread over seven folders by i mod 7.
        files.push_back({"assets/" + std::to_string(i % 7) + "/item" + std::to_string(i) + ".dat",
                         text + RandomBytes(500 + (i * 37) % 6000, i) + text});
    }
    return files;
}

// Over 10 MiB once compressed: each travels in a GET of its own.
Files LargeFiles() {
    return {{"packs/world.pak", RandomBytes(11 * 1024 * 1024 + 100, 1)},
            {"packs/sounds.pak", RandomBytes(10 * 1024 * 1024 + 700 * 1024, 2)}};
}

struct AccessCounts {
    int batches = 0;     // POST /download.php
    int bz2Gets = 0;     // GET of a .bz2
    std::string failed;  // lines with a status other than 200
};

// The request text is taken from between the first quote and the next quote followed by a space,
// and the status comes right after it. Lines lacking either quote are skipped.
AccessCounts CountRequests(const std::string& accessLog) {
    AccessCounts counts;
    std::istringstream lines(accessLog);
    for (std::string line; std::getline(lines, line);) {
        // ... "POST /download.php HTTP/1.1" 200 1234 ...
        const size_t request = line.find('"');
        const size_t status = line.find("\" ", request + 1);
        if (request == std::string::npos || status == std::string::npos) continue;
        const std::string target = line.substr(request + 1, status - request - 1);
        // Any line whose status is not 200 is kept whole, so the failure message shows the
        // offending lines.
        if (line.compare(status + 2, 4, "200 ") != 0) counts.failed += line + "\n";
        if (target.rfind("POST /download.php ", 0) == 0) ++counts.batches;
        // A GET counts only when its path ends in .bz2 right before the protocol, so GETs of other
        // files are not counted.
        if (target.rfind("GET /", 0) == 0 && target.find(".bz2 HTTP/") != std::string::npos) {
            ++counts.bz2Gets;
        }
    }
    return counts;
}

class ServerLoadTest : public ::testing::TestWithParam<LoadCase> {
  protected:
    void SetUp() override {
        if (PhpFpmServer::Binary().empty() || !NginxServer::Installed()) {
            GTEST_SKIP() << "php-fpm or nginx is not installed (scripts/install-deps installs "
                            "both)";
        }
    }
};

// Publishes the tree with a fixed timestamp and serves it through php-fpm behind nginx. kClients
// update processes then run in parallel threads, each into its own empty folder, and every client
// must finish holding every file byte for byte.
TEST_P(ServerLoadTest, ConcurrentClientsEndVerified) {
    const LoadCase& c = GetParam();
    const Files files = c.files();
    TempDir source("korv-load-source-"), server("korv-load-server-");
    for (const auto& [path, content] : files) source.WriteFile(path, content);
    const auto published = RunProcess(
        {KORV_PACKSMITH, "publish", source.Path(), server.Path(), "--timestamp", "5A1B2C3D"});
    ASSERT_EQ(published.exitCode, 0) << published.err;

    PhpFpmServer fpm(server.Path());
    NginxServer nginx({server.Path(), std::nullopt, false, fpm.Socket()});

    std::vector<std::unique_ptr<TempDir>> clients;
    // Sized up front, so each thread writes only its own slot and the vector never grows while
    // threads run.
    std::vector<ProcessResult> results(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<TempDir>("korv-load-client-"));
        threads.emplace_back([&, i] {
            results[i] = RunProcess({KORV_PACKSMITH, "update", "--server", nginx.BaseUrl(), "--dir",
                                     clients[i]->Path()});
        });
    }
    for (std::thread& thread : threads) thread.join();

    // Both server logs are gathered once, for the failure messages and for the scan for trouble at
    // the end.
    const std::string logs = nginx.Log() + fpm.Log();
    for (int i = 0; i < kClients; ++i) {
        SCOPED_TRACE("client " + std::to_string(i));
        ASSERT_EQ(results[i].exitCode, 0) << results[i].out << results[i].err << logs;
        EXPECT_NE(results[i].out.find("You may start the game"), std::string::npos)
            << results[i].out;
        for (const auto& [path, content] : files) {
            EXPECT_TRUE(clients[i]->Exists(path) && clients[i]->ReadFile(path) == content) << path;
        }
    }

    // nginx logs a request after its last byte went out: a client may have
    // ended before the line was written.
    const int expected = c.batched ? kClients : kClients * static_cast<int>(files.size());
    // Batched runs expect one download.php POST per client. Per-file runs expect one .bz2 GET per
    // file per client, for example 4 × 2 = 8 with the large files. The log is re-read every 50 ms
    // for up to 10 s until the count is reached.
    AccessCounts counts = CountRequests(nginx.AccessLog());
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         (c.batched ? counts.batches : counts.bz2Gets) < expected &&
         std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        counts = CountRequests(nginx.AccessLog());
    }
    EXPECT_EQ(counts.failed, "");
    if (c.batched) {
        EXPECT_GE(counts.batches, expected);
        EXPECT_EQ(counts.bz2Gets, 0);
    } else {
        EXPECT_EQ(counts.batches, 0);
        EXPECT_EQ(counts.bz2Gets, expected);
    }
    // PHP's warnings reach nginx's error log as "FastCGI sent in stderr".
    for (const char* trouble : {"[error]", "[crit]", "[alert]", "[emerg]", "FastCGI sent"}) {
        EXPECT_EQ(logs.find(trouble), std::string::npos) << trouble << "\n" << logs;
    }
    EXPECT_EQ(logs.find("ERROR:"), std::string::npos) << logs;
}

// Test names come from LoadCase::name, so the instantiated tests end in /SmallTree,
// /ManySmallFiles and /LargeFilesByGet.
INSTANTIATE_TEST_SUITE_P(Trees, ServerLoadTest,
                         ::testing::Values(LoadCase{"SmallTree", SmallTree, true},
                                           LoadCase{"ManySmallFiles", ManySmallFiles, true},
                                           LoadCase{"LargeFilesByGet", LargeFiles, false}),
                         [](const ::testing::TestParamInfo<LoadCase>& info) {
                             return std::string(info.param.name);
                         });

// Appender for CurlEasy::SetWrite. Returning the full count tells libcurl that every byte was
// taken.
size_t AppendBody(char* data, size_t size, size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// Operators switch releases by pointing the root, a link, at another folder; a
// link inside the root is served by no request, static or batched.
TEST(ServerSiteTest, ServesNoLinkOutOfTheRootButMayLiveBehindOne) {
    if (PhpFpmServer::Binary().empty() || !NginxServer::Installed()) {
        GTEST_SKIP() << "php-fpm or nginx is not installed";
    }
    namespace fs = std::filesystem;
    // source is only published from; site holds the releases, the secret file and the current
    // link.
    TempDir source("korv-site-source-"), site("korv-site-");
    source.WriteFile("readme.txt", "Welcome\n");
    source.WriteFile("data/a.dat", RandomBytes(5000, 3));
    ASSERT_EQ(
        RunProcess({KORV_PACKSMITH, "publish", source.Path(), site.Join("releases/1")}).exitCode,
        0);
    site.WriteFile("secret.bz2", "SECRET");
    // secret.bz2 lies outside the release folder, and leak.bz2 inside it links out to that file.
    // current is a relative link to releases/1 and becomes the served root.
    fs::create_symlink(site.Join("secret.bz2"), site.Join("releases/1/leak.bz2"));
    fs::create_directory_symlink("releases/1", site.Join("current"));

    PhpFpmServer fpm(site.Join("current"));
    NginxServer nginx({site.Join("current"), std::nullopt, false, fpm.Socket()});

    // Paired with CurlGlobalCleanup, which runs after the CurlEasy scope has ended.
    ASSERT_TRUE(CurlGlobalInit());
    std::string body;
    long status = 0;
    {
        CurlEasy curl;
        curl.SetUrl(nginx.BaseUrl() + "leak.bz2");
        curl.SetWrite(AppendBody, &body);
        ASSERT_TRUE(curl.Perform()) << curl.LastError();
        status = curl.ResponseCode();
    }
    CurlGlobalCleanup();
    // Either refusal is accepted, as long as the linked file's content never appears in the body.
    EXPECT_TRUE(status == 403 || status == 404) << status;
    EXPECT_EQ(body.find("SECRET"), std::string::npos) << body;

    TempDir client("korv-site-client-");
    // A full update through the linked root must still succeed, so serving follows the root link
    // itself.
    const ProcessResult updated =
        RunProcess({KORV_PACKSMITH, "update", "--server", nginx.BaseUrl(), "--dir", client.Path()});
    EXPECT_EQ(updated.exitCode, 0) << updated.out << updated.err << nginx.Log() << fpm.Log();
    EXPECT_EQ(client.ReadFile("data/a.dat"), RandomBytes(5000, 3));
}

}  // namespace
}  // namespace korv::test
