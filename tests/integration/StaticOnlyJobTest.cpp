// Whole jobs in the static-only mode against the scripted server: every file
// by a GET that names its content, none through download.php, and a failed
// response ends the job as a failed single GET does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "Units/DownloadPlan.h"
#include "Units/Md5.h"
#include "platform/Dispatcher.h"
#include "tests/integration/ClientJobFixture.h"

namespace korv::test {
namespace {

class StaticOnlyJobTest : public ClientJobTest {
  protected:
    StaticOnlyJobTest() { network_.noBatch = true; }

    // The GET of a file's content, as the server sees it.
    static std::string ContentGet(const ClientFile& f) {
        File entry(false, false, Utf8ToUtf16(f.path), DigestToHex(Md5Of(f.content)), 0);
        return "GET /" + ContentPath(entry);
    }
};

TEST_F(StaticOnlyJobTest, FillsAnEmptyFolderWithoutABatch) {
    const auto files = DemoFiles();
    server_.SetHandler(TreeHandler(BuildTree(files)));
    Run(server_.BaseUrl());
    ExpectEndState(6, u"You may start the game");
    for (const auto& f : files) {
        std::string path = f.path;
        std::replace(path.begin(), path.end(), '\\', '/');
        EXPECT_EQ(client_.ReadFile(path), f.content) << path;
    }
    const auto targets = Targets();
    ASSERT_FALSE(targets.empty());
    EXPECT_EQ(targets.front(), "GET /files.xml");
    // Files finish in any order: each is asked once, by its content.
    std::set<std::string> expected;
    for (const auto& f : files) expected.insert(ContentGet(f));
    EXPECT_EQ(std::multiset<std::string>(targets.begin() + 1, targets.end()),
              std::multiset<std::string>(expected.begin(), expected.end()));
    EXPECT_TRUE(h_.messages->Calls().empty());
}

// What one file's response does to the job: the decoder's box where it
// showed one, status 3, and a cause that names the file's address.
TEST_F(StaticOnlyJobTest, AFailedResponseFailsTheJobAsASingleGetDoes) {
    struct Case {
        const char* name;
        Reply reply;
        std::string box;    // the message box's caption; empty: none
        std::string cause;  // what the cause line says
    };
    const auto files = DemoFiles();
    const ServerTree tree = BuildTree(files);
    const std::string stream = tree.streams.at("readme.txt.bz2");
    const Case cases[] = {
        {"NotFound", Reply::Status(404, "<html>404 Not Found</html>", "text/html"), "BZ_Error: -5",
         "not a bzip2 stream (BZ_Error -5) where readme.txt was expected"},
        {"CutShort", Reply::CutAfter(stream, stream.size() / 2), "", "readme.txt.bz2?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir fresh;
        h_.messages->Clear();
        Handler serve = TreeHandler(tree);
        server_.SetHandler([&, serve](const Request& r) {
            return r.Path() == "/readme.txt.bz2" ? c.reply : serve(r);
        });
        Run(server_.BaseUrl(), false, false, &fresh);
        ExpectEndState(3, u"Could not update files");
        EXPECT_NE(cause_.find(c.cause), std::string::npos) << cause_;
        const auto calls = h_.messages->Calls();
        if (c.box.empty()) {
            EXPECT_TRUE(calls.empty());
        } else {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].caption, Utf8ToUtf16(c.box));
        }
        EXPECT_FALSE(fresh.Exists("readme.txt"));
        const auto targets = Targets();
        EXPECT_EQ(std::count(targets.begin(), targets.end(), "POST /download.php"), 0);
    }
}

// A file whose first answer is a 503 comes again through the job's retries,
// its error page never reaching the decoder; without retries the job fails at
// once, as a single GET does.
TEST_F(StaticOnlyJobTest, ABusyAnswerIsAskedAgainWhenRetriesAreOn) {
    const auto files = DemoFiles();
    const auto tree = BuildTree(files);
    const struct {
        const char* name;
        int retries;
        int status;  // the end state's
        size_t boxes;
    } cases[] = {{"RetriesOff", 0, 3, 1}, {"RetriesOn", 2, 6, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir fresh;
        h_.messages->Clear();
        network_.retries = c.retries;
        auto busy = std::make_shared<int>(1);
        Handler serve = TreeHandler(tree);
        server_.SetHandler([busy, serve](const Request& r) {
            if (r.Path() == "/readme.txt.bz2" && (*busy)-- > 0) {
                const std::string page = "<html>busy</html>";
                return Reply::Raw(Reply::Head(503, {{"Content-Type", "text/html"},
                                                    {"Content-Length", std::to_string(page.size())},
                                                    {"Retry-After", "0"}}) +
                                  page);
            }
            return serve(r);
        });
        Run(server_.BaseUrl(), false, false, &fresh);
        ExpectEndState(c.status,
                       c.status == 6 ? u"You may start the game" : u"Could not update files");
        EXPECT_EQ(h_.messages->Calls().size(), c.boxes);
        EXPECT_EQ(fresh.Exists("readme.txt"), c.status == 6);
    }
}

// The stop request ends the transfers side by side too: a stalled one (the
// stall limit is a minute) does not hold the job, and it leaves no temporary.
TEST_F(StaticOnlyJobTest, AStoppedJobEndsStoppedAndLeavesNoTemporary) {
    const auto files = DemoFiles();
    const auto tree = BuildTree(files, "40");
    const Reply stalled = Reply::Stall(Reply::Head(200, {{"Content-Length", "999"}}) + "BZh9");
    server_.SetHandler([&](const Request& r) {
        return r.Path() == "/readme.txt.bz2" ? stalled : TreeHandler(tree)(r);
    });
    DownloadSettings s = h_.Settings(server_.BaseUrl());
    s.network = network_;
    TDownloaderThread job(s, h_.taskbar, h_.storedTimestamp, h_.Environment(client_.Path()));
    job.Start();
    // This thread is the job's UI thread: it serves the job's calls meanwhile.
    const size_t expected = 1 + files.size();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server_.Requests().size() < expected && std::chrono::steady_clock::now() < deadline) {
        Dispatcher::Instance().ProcessQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(server_.Requests().size(), expected);
    job.Terminate();
    job.WaitFor();
    EXPECT_EQ(job.Outcome(), JobOutcome::Stopped);
    ASSERT_TRUE(job.Failed().has_value());
    EXPECT_EQ(job.Failed()->kind, FailureKind::Stopped);
    EXPECT_FALSE(client_.Exists("readme.txt"));
    EXPECT_FALSE(client_.Exists("data.dat"));
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(client_.Path())) {
        if (e.is_regular_file()) names.insert(e.path().filename().string());
    }
    for (const auto& f : files) {
        if (f.path == "readme.txt") continue;
        std::string name = f.path.substr(f.path.find_last_of('\\') + 1);
        names.erase(name);
    }
    EXPECT_TRUE(names.empty()) << *names.begin();
}

}  // namespace
}  // namespace korv::test
