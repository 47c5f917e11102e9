// A job's network policy against scripted servers: transient failures asked
// again, a cut batch asked only for the rest, mirrors, and a stop during a wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "Units/Bzip.h"
#include "platform/Dispatcher.h"
#include "tests/integration/ClientJobFixture.h"
#include "tests/support/FreePort.h"

namespace korv::test {
namespace {

// Each test drives whole jobs through the fixture's client folder and scripted server, so cases
// looped within one test must first reset what the previous case left: the client folder, message
// calls, stored timestamp and recorded requests.
class TransferPolicyTest : public ClientJobTest {
  protected:
    // Replaces the whole network policy of the default settings and runs the job to its end while
    // the current directory is workingFolder_; cause_ keeps the job's failure cause for tests to
    // search.
    void RunWith(const std::string& address, NetworkPolicy policy) {
        DownloadSettings s = h_.Settings(address);
        s.network = std::move(policy);
        ScopedChdir elsewhere(workingFolder_.Path());
        cause_ = h_.RunJob(s, h_.Environment(client_.Path()));
    }
    // A verified end is status 6 with its start text, each file's bytes at its fixed-up path,
    // data.dat present and no message box shown.
    void ExpectVerified(const std::vector<ClientFile>& files) {
        ExpectEndState(6, u"You may start the game");
        for (const auto& f : files) {
            EXPECT_TRUE(client_.ReadFile(FixPath(std::string_view(f.path))) == f.content) << f.path;
        }
        EXPECT_TRUE(client_.Exists("data.dat"));
        EXPECT_TRUE(h_.messages->Calls().empty());
    }
    // Removes each entry inside the client folder but keeps the folder, so the next case starts
    // from an empty one.
    void EmptyClient() {
        for (const auto& e : std::filesystem::directory_iterator(client_.Path())) {
            std::filesystem::remove_all(e.path());
        }
    }
    static size_t Count(const std::vector<std::string>& targets, const std::string& target) {
        return static_cast<size_t>(std::count(targets.begin(), targets.end(), target));
    }
};

// Deterministic bytes that vary with the index, the same on every call, so the compressed stream
// and its digest stay stable between runs.
std::string BigContent() {
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 9);
    return big;
}

// A large file (fetched alone) and two small ones (in a batch).
std::vector<ClientFile> MixedFiles() {
    return {{"big.bin", BigContent(), false, false, 11 * MiB},
            {"a.txt", "alpha"},
            {"data\\b.txt", "beta"}};
}

// Names run f1000, f1001, …, all of one length while n stays at most 9000, so their text order
// matches their numeric order.
std::vector<ClientFile> ManySmallFiles(size_t n) {
    std::vector<ClientFile> files;
    for (size_t i = 0; i < n; ++i) {
        files.push_back({"f" + std::to_string(1000 + i), "content of " + std::to_string(i)});
    }
    return files;
}

// A status with its page and headers, then the connection closes.
Reply StatusPage(int code, std::vector<std::pair<std::string, std::string>> headers) {
    // Content-Length lets the client read the whole page before the close; headers is taken by
    // value, so adding it leaves the caller's list alone.
    const std::string page = "<html><body>busy, come back later</body></html>";
    headers.emplace_back("Content-Length", std::to_string(page.size()));
    return Reply::Raw(Reply::Head(code, headers) + page);
}

// One retry is allowed: each case fails its target once, then serves it whole, so the job must
// still end verified with no box.
TEST_F(TransferPolicyTest, TransientFailuresAreAskedAgainAndTheirPagesReachNoDecoder) {
    const auto files = MixedFiles();
    const auto tree = BuildTree(files, "40");
    const std::string& bigStream = tree.streams.at("big.bin.bz2");
    const struct {
        const char* name;
        const char* target;  // the request that fails once
        Reply failure;
    } cases[] = {
        {"503 with Retry-After on a file", "GET /big.bin.bz2",
         StatusPage(503, {{"Retry-After", "0"}})},
        {"503 without Retry-After on a file", "GET /big.bin.bz2", StatusPage(503, {})},
        {"429 with a date on the batch", "POST /download.php",
         StatusPage(429, {{"Retry-After", "Sun, 06 Nov 1994 08:49:37 GMT"}})},
        {"502 on files.xml", "GET /files.xml", StatusPage(502, {{"Retry-After", "0"}})},
        {"reset mid-stream", "GET /big.bin.bz2",
         Reply()
             .Send(Reply::Head(200, {{"Content-Length", std::to_string(bigStream.size())}}) +
                   bigStream.substr(0, bigStream.size() / 2))
             .Reset()},
        {"cut mid-stream", "GET /big.bin.bz2", Reply::CutAfter(bigStream, bigStream.size() / 3)},
    };
    // Without these resets a case could find files already in place, or count the previous case's
    // requests.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmptyClient();
        h_.messages->Clear();
        h_.storedTimestamp = 0;
        server_.ClearRequests();
        // The post-increment gives the failure only to the first matching request; each later
        // match, and every other request, gets the tree's reply.
        int failures = 0;
        server_.SetHandler([&](const Request& r) {
            if (r.method + " " + r.Path() == c.target && failures++ == 0) return c.failure;
            return TreeHandler(tree)(r);
        });
        RunWith(server_.BaseUrl(), NetworkPolicy{1, {}, 0, false});
        ExpectVerified(files);
        // Two: the failed request plus the one retry.
        EXPECT_EQ(Count(Targets(), c.target), 2u);
        // The speed line said so while the job waited.
        EXPECT_NE(
            std::find(h_.speed.captions.begin(), h_.speed.captions.end(), u"Waiting to retry"),
            h_.speed.captions.end());
    }
}

// Three retries are allowed, yet a 401, 403, 404 or a whole stream with the wrong content must end
// the job after one GET of big.bin.
TEST_F(TransferPolicyTest, WhatAnotherAttemptWouldMeetAgainIsNotAskedAgain) {
    const auto files = MixedFiles();
    const auto tree = BuildTree(files, "40");
    std::string other;
    // A valid bzip2 stream of other bytes decodes cleanly, so only the digest check can reject it.
    BzCompress("a valid stream of other bytes", other);
    const struct {
        const char* name;
        Reply reply;
        const char* causePart;
    } cases[] = {
        {"404", Reply::Status(404, "<html>gone</html>", "text/html"), "HTTP 404"},
        {"403", Reply::Status(403, "<html>no</html>", "text/html"), "HTTP 403"},
        {"401", Reply::Status(401, "<html>who?</html>", "text/html"), "HTTP 401"},
        {"digest mismatch", Reply::Ok(other), "digest mismatch for big.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.ClearRequests();
        server_.SetHandler([&](const Request& r) {
            return r.Path() == "/big.bin.bz2" ? c.reply : TreeHandler(tree)(r);
        });
        RunWith(server_.BaseUrl(), NetworkPolicy{3, {}, 0, false});
        ExpectEndState(3, u"Could not update files");
        EXPECT_NE(cause_.find(c.causePart), std::string::npos) << cause_;
        EXPECT_EQ(Count(Targets(), "GET /big.bin.bz2"), 1u);
    }
}

TEST_F(TransferPolicyTest, ACutBatchIsAskedOnlyForTheRestThenFileByFile) {
    const auto files = ManySmallFiles(120);
    const auto tree = BuildTree(files, "40");
    const struct {
        const char* name;
        int cuts;  // how many batches are cut
    } cases[] = {{"cut once", 1}, {"cut twice", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmptyClient();
        h_.storedTimestamp = 0;
        server_.ClearRequests();
        int posts = 0;
        server_.SetHandler([&](const Request& r) {
            // posts counts POST requests; the first c.cuts of them are cut, and any later POST and
            // every GET are served whole.
            if (r.method != "POST" || posts++ >= c.cuts) return TreeHandler(tree)(r);
            // 40 whole streams and half of the next, of the names asked.
            const auto names = BatchNames(r.body);
            std::string body, sent;
            for (const auto& name : names) body += tree.streams.at(name);
            // sent holds the bytes that get through: streams 0 to 39 whole plus half of stream 40;
            // the client can keep the 40 files, and stream 40 is incomplete.
            for (size_t i = 0; i < 40; ++i) sent += tree.streams.at(names[i]);
            sent += tree.streams.at(names[40]).substr(0, tree.streams.at(names[40]).size() / 2);
            // CutAfter sends the first sent.size() bytes of the full batch body and then ends the
            // connection.
            return Reply::CutAfter(body, sent.size());
        });
        // Two retries: enough for two cut batches before the job gives up on batching.
        RunWith(server_.BaseUrl(), NetworkPolicy{2, {}, 0, false});
        ExpectVerified(files);

        // requests[0] is the files.xml GET; requests[1] and requests[2] are the two POSTs.
        const auto requests = server_.Requests();
        ASSERT_GE(requests.size(), 3u);
        const auto first = BatchNames(requests[1].body);
        ASSERT_EQ(first.size(), files.size());
        // The second batch begins with the stream the cut interrupted.
        const auto second = BatchNames(requests[2].body);
        // 120 names minus the 40 delivered whole leaves 80, starting with names[40], the stream
        // the cut interrupted.
        EXPECT_EQ(second, std::vector<std::string>(first.begin() + 40, first.end()));
        if (c.cuts == 1) {
            // With one cut the second batch arrives whole, so nothing follows it.
            EXPECT_EQ(requests.size(), 3u);
            continue;
        }
        // After two cut batches the rest come one GET each, in order.
        std::vector<std::string> rest;
        // Each GET target is "/" plus the stream name; dropping the slash lets the list be
        // compared with the second batch's names from index 40 on.
        for (size_t i = 3; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].method, "GET");
            rest.push_back(requests[i].target.substr(1));
        }
        EXPECT_EQ(rest, std::vector<std::string>(second.begin() + 40, second.end()));
    }
}

// No retries: the primary answers big.bin with 404, the dead address refuses the connection, and
// the mirror serves it.
TEST_F(TransferPolicyTest, FilesComeFromTheFirstAddressThatHasNotFailed) {
    const auto files = MixedFiles();
    const auto tree = BuildTree(files, "40");
    FaultServer mirror(TreeHandler(tree));
    // A port found free has no server, so a connection to it fails at once.
    const std::string dead = "http://127.0.0.1:" + std::to_string(FindFreePort()) + "/";
    // The primary gives files.xml and nothing else.
    server_.SetHandler([&](const Request& r) {
        return r.Path() == "/files.xml" ? TreeHandler(tree)(r)
                                        : Reply::Status(404, "<html>not here</html>", "text/html");
    });
    RunWith(server_.BaseUrl(), NetworkPolicy{0, {dead, mirror.BaseUrl()}, 0, false});
    ExpectVerified(files);
    // The primary failed the first file: the batch went straight to the mirror.
    EXPECT_EQ(Targets(), (std::vector<std::string>{"GET /files.xml", "GET /big.bin.bz2"}));
    std::vector<std::string> mirrored;
    for (const auto& r : mirror.Requests()) mirrored.push_back(r.method + " " + r.Path());
    // The mirror gets big.bin first, then the batch, which never went to the primary or the dead
    // address.
    EXPECT_EQ(mirrored, (std::vector<std::string>{"GET /big.bin.bz2", "POST /download.php"}));
}

// Every address fails big.bin: 404 from the primary, 503 from busy and a refused connection from
// dead; the cause lists them in the order tried.
TEST_F(TransferPolicyTest, AFileNoAddressGivesNamesEveryAddressTried) {
    const auto files = MixedFiles();
    const auto tree = BuildTree(files, "40");
    FaultServer busy([](const Request&) { return StatusPage(503, {{"Retry-After", "0"}}); });
    const std::string dead = "http://127.0.0.1:" + std::to_string(FindFreePort()) + "/";
    server_.SetHandler([&](const Request& r) {
        return r.Path() == "/files.xml" ? TreeHandler(tree)(r)
                                        : Reply::Status(404, "<html>not here</html>", "text/html");
    });
    RunWith(server_.BaseUrl(), NetworkPolicy{0, {busy.BaseUrl(), dead}, 0, false});
    ExpectEndState(3, u"Could not update files");
    EXPECT_NE(
        cause_.find("(tried " + server_.BaseUrl() + ", " + busy.BaseUrl() + ", " + dead + ")"),
        std::string::npos)
        << cause_;
    // files.xml comes from the primary only.
    for (const auto& r : busy.Requests()) EXPECT_NE(r.Path(), "/files.xml");
    // No error page reached the decoder while another address remained.
    ASSERT_EQ(busy.Requests().size(), 1u);
}

TEST_F(TransferPolicyTest, AStopEndsTheWaitBeforeARetry) {
    const auto tree = BuildTree(MixedFiles(), "40");
    const UnicodeString arabic = u"في انتظار إعادة المحاولة";
    // The second table is cut to kWaitingRow entries and the Arabic text appended at index
    // kWaitingRow, so the waiting row exists only in that table; the English table lacks it and
    // the caption falls back to the English words.
    TStringList withRow = SecondStatusTexts();
    withRow.resize(kWaitingRow);
    withRow.push_back(arabic);
    const struct {
        const char* name;
        TStringList texts;
        UnicodeString shown;
    } cases[] = {
        {"a table without the row", EnglishStatusTexts(), u"Waiting to retry"},
        {"a table with the row", withRow, arabic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h_.texts = c.texts;
        server_.SetHandler([&](const Request& r) {
            // A minute's wait: only the stop request ends it.
            return r.Path() == "/big.bin.bz2" ? StatusPage(503, {{"Retry-After", "60"}})
                                              : TreeHandler(tree)(r);
        });
        DownloadSettings s = h_.Settings(server_.BaseUrl());
        s.network.retries = 5;
        // Built directly instead of through RunWith because the test must stop the job partway
        // through, not wait for its end.
        TDownloaderThread job(s, h_.taskbar, h_.storedTimestamp, h_.Environment(client_.Path()));
        job.Start();
        // This thread is the job's UI thread: it serves the job's calls meanwhile.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The caption changes only when this thread runs the job's queued UI calls, so the queue
        // is pumped every 10 ms until the wait shows or 20 s pass.
        while (h_.speed.Caption() != c.shown && std::chrono::steady_clock::now() < deadline) {
            Dispatcher::Instance().ProcessQueue();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(h_.speed.Caption(), c.shown);
        const auto before = std::chrono::steady_clock::now();
        // A Retry-After of 60 s with five retries would keep the job waiting; Terminate must cut
        // the wait short, and 30 s is well under that minute.
        job.Terminate();
        job.WaitFor();
        // A generous bound: the point is that it does not wait out the minute.
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
        EXPECT_EQ(job.Outcome(), JobOutcome::Stopped);
        // The stopped job never put big.bin in place.
        EXPECT_FALSE(client_.Exists("big.bin"));
    }
}

}  // namespace
}  // namespace korv::test
