// The static-only mode against real servers: nginx over HTTPS with HTTP/2,
// the shipped nginx site over plain HTTP/1.1, and Varnish caching in front of
// that site the way a CDN would. Every file by a GET of <path>.bz2?<md5>, side
// by side, and never a POST.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "Units/Bzip.h"
#include "Units/Md5.h"
#include "tests/support/NginxServer.h"
#include "tests/support/PhpFpmServer.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"
#include "tests/support/VarnishServer.h"
#include "tests/support/fakes/FakeControls.h"

namespace korv::test {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Many small files, so that several are in flight at once, and the names
// that need percent-encoding.
Files SmallFiles() {
    Files files = {{"readme.txt", "Welcome to Korvessa\n"},
                   {"data/ui/main menu.pak", std::string(300000, 'm')},
                   {"data/\xc3\xa9t\xc3\xa9.dat", "summer"},
                   {"data/empty.dat", ""}};
    for (uint32_t i = 0; i < 300; ++i) {
        files.push_back({"assets/" + std::to_string(i % 7) + "/item" + std::to_string(i) + ".dat",
                         RandomBytes(500 + (i * 37) % 6000, i)});
    }
    return files;
}

// One request in nginx's access log.
struct Logged {
    std::string method;
    std::string path;   // percent-encoded, as asked
    std::string query;  // after "?"
    std::string protocol;
    std::string status;
    std::string connection;  // nginx's serial number of the connection
};

std::vector<Logged> ParseAccessLog(const std::string& log) {
    std::vector<Logged> out;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // ... "GET /a.bz2?0123 HTTP/2.0" 200 1234 "-" "agent" 7
        const size_t open = line.find('"');
        const size_t close = line.find("\" ", open + 1);
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream request(line.substr(open + 1, close - open - 1));
        Logged l;
        std::string target;
        request >> l.method >> target >> l.protocol;
        const size_t q = target.find('?');
        l.path = target.substr(0, q);
        if (q != std::string::npos) l.query = target.substr(q + 1);
        std::istringstream rest(line.substr(close + 2));
        rest >> l.status;
        l.connection = line.substr(line.find_last_of(' ') + 1);
        out.push_back(std::move(l));
    }
    return out;
}

std::string UrlPath(const std::string& path) {
    std::string out;
    for (const unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return "/" + out + ".bz2";
}

bool Bz2(const Logged& l) {
    return l.path.size() > 4 && l.path.compare(l.path.size() - 4, 4, ".bz2") == 0;
}

// nginx logs a request after its last byte went out: a client may have ended
// before the line was written.
std::vector<Logged> WaitForBz2Gets(const NginxServer& nginx, size_t expected) {
    std::vector<Logged> logged = ParseAccessLog(nginx.AccessLog());
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < deadline;) {
        size_t gets = 0;
        for (const Logged& l : logged) gets += Bz2(l) ? 1 : 0;
        if (gets >= expected) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        logged = ParseAccessLog(nginx.AccessLog());
    }
    return logged;
}

void Publish(const Files& files, TempDir& source, TempDir& server) {
    for (const auto& [path, content] : files) source.WriteFile(path, content);
    const auto published = RunProcess(
        {KORV_PACKSMITH, "publish", source.Path(), server.Path(), "--timestamp", "5A1B2C3D"});
    ASSERT_EQ(published.exitCode, 0) << published.err;
}

// A job of its own on folder, started now; the calling (UI) thread serves it
// while it waits for any job.
struct StaticJob {
    StaticJob(JobHarness& h, const std::string& address, const std::string& folder) {
        DownloadSettings s = h.Settings(address);
        s.skipPeerVerification = true;
        s.network.noBatch = true;
        job = std::make_unique<TDownloaderThread>(s, h.taskbar, storedTimestamp,
                                                  h.Environment(folder));
        job->Start();
    }
    int64_t storedTimestamp = 0;
    std::unique_ptr<TDownloaderThread> job;
};

void ExpectFiles(const TempDir& client, const Files& files) {
    for (const auto& [path, content] : files) {
        EXPECT_TRUE(client.Exists(path) && client.ReadFile(path) == content) << path;
    }
}

// Every .bz2 GET names its file's content; each file is asked once; no POST.
void ExpectContentGets(const std::vector<Logged>& logged, const Files& files,
                       const std::string& protocol) {
    std::map<std::string, std::string> md5ByPath;
    for (const auto& [path, content] : files)
        md5ByPath[UrlPath(path)] = DigestToHex(Md5Of(content));
    std::map<std::string, int> asked;
    for (const Logged& l : logged) {
        EXPECT_EQ(l.method, "GET") << l.path;
        EXPECT_EQ(l.status, "200") << l.path;
        if (!Bz2(l)) continue;
        ++asked[l.path];
        EXPECT_EQ(l.protocol, protocol) << l.path;
        ASSERT_EQ(md5ByPath.count(l.path), 1u) << l.path;
        EXPECT_EQ(l.query, md5ByPath[l.path]) << l.path;
    }
    EXPECT_EQ(asked.size(), files.size());
    for (const auto& [path, count] : asked) EXPECT_EQ(count, 1) << path;
}

struct ProtocolCase {
    const char* name;
    bool http2;  // nginx over HTTPS offering HTTP/2; else the shipped site over HTTP
    const char* protocol;
    size_t maxConnections;  // that the files' GETs may use
};

void PrintTo(const ProtocolCase& c, std::ostream* os) {
    *os << c.name;
}

class StaticOnlyProtocolTest : public ::testing::TestWithParam<ProtocolCase> {
  protected:
    void SetUp() override {
        if (PhpFpmServer::Binary().empty() || !NginxServer::Installed()) {
            GTEST_SKIP() << "php-fpm or nginx is not installed (scripts/install-deps)";
        }
    }
};

// Small files go side by side: as HTTP/2 streams on one connection, or over
// at most 6 HTTP/1.1 connections; a large file keeps a GET of its own.
TEST_P(StaticOnlyProtocolTest, EveryFileByItsContentAddressEndsVerified) {
    const ProtocolCase& c = GetParam();
    Files files = SmallFiles();
    const std::string large = "packs/world.pak";
    if (c.http2) files.push_back({large, RandomBytes(10 * 1024 * 1024 + 300 * 1024, 9)});
    TempDir source("korv-static-source-"), server("korv-static-server-");
    Publish(files, source, server);

    std::unique_ptr<PhpFpmServer> fpm;
    if (!c.http2) fpm = std::make_unique<PhpFpmServer>(server.Path());
    NginxOptions options;
    options.docroot = server.Path();
    options.http2 = c.http2;
    if (fpm) options.phpFpmSocket = fpm->Socket();
    NginxServer nginx(options);

    JobHarness h;
    TempDir client("korv-static-client-");
    StaticJob run(h, nginx.BaseUrl(), client.Path());
    run.job->WaitFor();
    ASSERT_EQ(run.job->Outcome(), JobOutcome::MayStart)
        << run.job->FailureCause() << nginx.Log() << (fpm ? fpm->Log() : "");
    ExpectFiles(client, files);
    EXPECT_TRUE(h.messages->Calls().empty());

    const auto logged = WaitForBz2Gets(nginx, files.size());
    ExpectContentGets(logged, files, c.protocol);
    std::set<std::string> connections;
    for (const Logged& l : logged) {
        if (Bz2(l) && l.path != UrlPath(large)) connections.insert(l.connection);
    }
    EXPECT_GE(connections.size(), 1u);
    EXPECT_LE(connections.size(), c.maxConnections);
}

INSTANTIATE_TEST_SUITE_P(Protocols, StaticOnlyProtocolTest,
                         ::testing::Values(ProtocolCase{"Http2", true, "HTTP/2.0", 1},
                                           ProtocolCase{"Http11", false, "HTTP/1.1", 6}),
                         [](const ::testing::TestParamInfo<ProtocolCase>& info) {
                             return std::string(info.param.name);
                         });

// A response whose stream is whole but unlike its file fails the job as in
// batch mode: one box for the stage, the file not put in place, the others are.
TEST(StaticOnlyTest, DigestMismatchFailsTheJobAsBatchesDo) {
    if (!NginxServer::Installed()) GTEST_SKIP() << "nginx is not installed";
    const Files files = SmallFiles();
    TempDir source("korv-static-source-"), server("korv-static-server-");
    Publish(files, source, server);
    const std::vector<std::string> wrong = {"assets/3/item10.dat", "assets/5/item250.dat"};
    for (const std::string& path : wrong) {
        std::string stream;
        ASSERT_TRUE(BzCompress("not what files.xml says", stream, 9));
        server.WriteFile(path + ".bz2", stream);
    }
    NginxOptions options;
    options.docroot = server.Path();
    options.http2 = true;
    NginxServer nginx(options);

    JobHarness h;
    TempDir client("korv-static-client-");
    StaticJob run(h, nginx.BaseUrl(), client.Path());
    run.job->WaitFor();
    EXPECT_EQ(run.job->Outcome(), JobOutcome::Failed);
    ASSERT_TRUE(run.job->Failed());
    EXPECT_EQ(run.job->Failed()->kind, FailureKind::DigestMismatch);
    const std::string cause = run.job->FailureCause();
    const auto calls = h.messages->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, u"Hashes mismatch!");
    for (const std::string& path : wrong) {
        std::string named = path;  // as files.xml names it
        std::replace(named.begin(), named.end(), '/', '\\');
        EXPECT_NE(cause.find(named), std::string::npos) << cause;
        EXPECT_FALSE(client.Exists(path)) << path;
    }
    for (const auto& [path, content] : files) {
        if (std::find(wrong.begin(), wrong.end(), path) != wrong.end()) continue;
        EXPECT_TRUE(client.Exists(path) && client.ReadFile(path) == content) << path;
    }
}

// Varnish with its built-in rules in front of the shipped site: with the
// site's headers it keeps every file after the first client asked for it, so
// later clients, one after another or four at once, never reach nginx.
TEST(StaticOnlyCacheTest, VarnishAsksTheOriginForEachFileOnce) {
    if (PhpFpmServer::Binary().empty() || !NginxServer::Installed() ||
        !VarnishServer::Installed()) {
        GTEST_SKIP() << "php-fpm, nginx or varnish is not installed (scripts/install-deps)";
    }
    const Files files = SmallFiles();
    TempDir source("korv-static-source-"), server("korv-static-server-");
    Publish(files, source, server);
    PhpFpmServer fpm(server.Path());
    NginxOptions options;
    options.docroot = server.Path();
    options.phpFpmSocket = fpm.Socket();
    NginxServer nginx(options);
    VarnishServer varnish(nginx.Port());

    JobHarness h;
    std::vector<std::unique_ptr<TempDir>> clients;
    auto newClient = [&] {
        clients.push_back(std::make_unique<TempDir>("korv-static-client-"));
        return clients.back()->Path();
    };
    for (int i = 0; i < 4; ++i) {
        StaticJob run(h, varnish.BaseUrl(), newClient());
        run.job->WaitFor();
        ASSERT_EQ(run.job->Outcome(), JobOutcome::MayStart)
            << "client " << i << ": " << run.job->FailureCause() << varnish.Log();
    }
    std::vector<std::unique_ptr<StaticJob>> together;
    for (int i = 0; i < 4; ++i) {
        together.push_back(std::make_unique<StaticJob>(h, varnish.BaseUrl(), newClient()));
    }
    for (auto& run : together) run->job->WaitFor();
    for (size_t i = 0; i < together.size(); ++i) {
        EXPECT_EQ(together[i]->job->Outcome(), JobOutcome::MayStart)
            << "client " << i + 4 << ": " << together[i]->job->FailureCause();
    }
    for (const auto& client : clients) ExpectFiles(*client, files);
    EXPECT_TRUE(h.messages->Calls().empty());

    // files.xml may come again once its minute is over; each .bz2 once.
    const auto logged = WaitForBz2Gets(nginx, files.size());
    ExpectContentGets(logged, files, "HTTP/1.1");
}

}  // namespace
}  // namespace korv::test
