// What a hostile or broken world does to a whole job: servers that lie or cut
// off, a full disk, a second job, a player who frees a running job. Every case
// checks that no file is replaced by unverified bytes, that failure is never
// reported as success, and that the next healthy run repairs everything.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "Units/Manifest.h"
#include "platform/Dispatcher.h"
#include "platform/FileSystem.h"
#include "platform/ReplacementFile.h"
#include "tests/integration/ClientJobFixture.h"
#include "tests/support/FreePort.h"

namespace korv::test {
namespace {

class UpdateFaultsTest : public ClientJobTest {
  protected:
    // After a failed run: status 3, nothing recorded, no temporary left.
    void ExpectFailedRun() {
        ExpectEndState(3, u"Could not update files");
        EXPECT_FALSE(client_.Exists("data.dat"));
        EXPECT_EQ(h_.storedTimestamp, 0);
        EXPECT_FALSE(cause_.empty());
        for (const auto& e : std::filesystem::recursive_directory_iterator(client_.Path())) {
            EXPECT_FALSE(e.path().string().ends_with(kPartialSuffix)) << e.path();
        }
    }
    // A healthy server afterwards repairs every file, "once" files included.
    void ExpectRepairedBy(const ServerTree& tree, const std::vector<ClientFile>& files) {
        h_.messages->Clear();
        server_.SetHandler(TreeHandler(tree));
        Run(server_.BaseUrl());
        ExpectEndState(6, u"You may start the game");
        for (const auto& f : files) {
            EXPECT_TRUE(client_.ReadFile(FixPath(std::string_view(f.path))) == f.content) << f.path;
        }
        EXPECT_TRUE(client_.Exists("data.dat"));
        EXPECT_TRUE(h_.messages->Calls().empty());
    }
};

std::vector<ClientFile> ManySmallFiles(size_t n, size_t onceAt) {
    std::vector<ClientFile> files;
    for (size_t i = 0; i < n; ++i) {
        files.push_back({"f" + std::to_string(1000 + i), "content of " + std::to_string(i), false,
                         i == onceAt});
    }
    return files;
}

TEST_F(UpdateFaultsTest, ABatchThatLeavesOutAFileWritesNoForeignBytesAndShowsOneBox) {
    // The second stream is missing; every later stream would land one file early.
    const auto files = ManySmallFiles(200, 2);
    const auto tree = BuildTree(files, "40");
    server_.SetHandler([&](const Request& r) {
        if (r.method != "POST") return TreeHandler(tree)(r);
        std::string body;
        for (const auto& name : BatchNames(r.body)) {
            if (name != "f1001.bz2") body += tree.streams.at(name);
        }
        return Reply::Ok(body);
    });
    Run(server_.BaseUrl());
    ExpectFailedRun();
    const auto calls = h_.messages->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, u"Hashes mismatch!");
    EXPECT_EQ(calls[0].caption, u"f1001");
    EXPECT_NE(cause_.find("digest mismatch for f1001, f1002"), std::string::npos) << cause_;
    EXPECT_EQ(client_.ReadFile("f1000"), "content of 0");
    // The "once" file never got another file's bytes, so the next run fetches it.
    for (size_t i = 1; i < files.size(); ++i) EXPECT_FALSE(client_.Exists(FixPath(files[i].path)));
    ExpectRepairedBy(tree, files);
}

TEST_F(UpdateFaultsTest, FaultyStreamsLeaveTheOldFilesAndAreRepairedNextRun) {
    struct Case {
        const char* name;
        const char* largeReply;  // what GET /big.bin.bz2 answers
        const char* causePart;
    };
    const Case cases[] = {
        {"WrongContent", "stream", "digest mismatch for big.bin"},
        {"NotFoundPage", "404", "HTTP 404"},
        {"ServerError", "500", "HTTP 500"},
        {"CutMidStream", "cut", "big.bin"},
    };
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 9);
    const std::vector<ClientFile> files = {{"big.bin", big, false, false, 11 * MiB},
                                           {"small.txt", "small"}};
    const auto tree = BuildTree(files, "40");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h_.messages->Clear();
        h_.storedTimestamp = 0;
        ::unlink(client_.Join("data.dat").c_str());
        client_.WriteFile("big.bin", "the player's older copy");
        const std::string kind = c.largeReply;
        server_.SetHandler([&](const Request& r) {
            if (r.Path() != "/big.bin.bz2") return TreeHandler(tree)(r);
            if (kind == "stream") {
                std::string other;
                BzCompress("a valid stream of other bytes", other);
                return Reply::Ok(other);
            }
            const std::string& stream = tree.streams.at("big.bin.bz2");
            if (kind == "cut") return Reply::CutAfter(stream, stream.size() / 2);
            return Reply::Status(std::stoi(kind), "<html><body>error \x1b[2J</body></html>",
                                 "text/html");
        });
        Run(server_.BaseUrl());
        ExpectFailedRun();
        EXPECT_NE(cause_.find(c.causePart), std::string::npos) << cause_;
        EXPECT_TRUE(client_.ReadFile("big.bin") == "the player's older copy");
        ExpectRepairedBy(tree, files);
    }
}

TEST_F(UpdateFaultsTest, LinksInTheClientFolderAreReplacedNotWrittenThrough) {
    TempDir outside;
    outside.WriteFile("target.txt", "outside");
    outside.WriteFile("shared.txt", "outside, shared");
    outside.WriteFile("moved data/keep.txt", "kept");
    ASSERT_EQ(::symlink(outside.Join("target.txt").c_str(), client_.Join("sym.txt").c_str()), 0);
    ASSERT_EQ(::link(outside.Join("shared.txt").c_str(), client_.Join("hard.txt").c_str()), 0);
    // A data folder the player moved to another disk keeps working.
    ASSERT_EQ(::symlink(outside.Join("moved data").c_str(), client_.Join("data").c_str()), 0);
    const std::vector<ClientFile> files = {
        {"sym.txt", "new sym"}, {"hard.txt", "new hard"}, {"data\\a.pak", "into the moved folder"}};
    server_.SetHandler(TreeHandler(BuildTree(files, "40")));
    Run(server_.BaseUrl());
    ExpectEndState(6, u"You may start the game");
    EXPECT_EQ(outside.ReadFile("target.txt"), "outside");
    EXPECT_EQ(outside.ReadFile("shared.txt"), "outside, shared");
    EXPECT_EQ(client_.ReadFile("sym.txt"), "new sym");
    EXPECT_EQ(client_.ReadFile("hard.txt"), "new hard");
    EXPECT_EQ(outside.ReadFile("moved data/a.pak"), "into the moved folder");
    EXPECT_EQ(outside.ReadFile("moved data/keep.txt"), "kept");
}

TEST_F(UpdateFaultsTest, ASecondJobOnTheSameFolderEndsAtOnce) {
    const FolderLock held = LockFolder(client_.Path());
    ASSERT_TRUE(held);
    server_.SetHandler(TreeHandler(BuildTree({{"a.txt", "a"}}, "40")));
    Run(server_.BaseUrl());
    ExpectFailedRun();
    EXPECT_EQ(cause_, "another update of this folder is running");
    EXPECT_TRUE(server_.Requests().empty());
    EXPECT_FALSE(client_.Exists("a.txt"));
}

TEST_F(UpdateFaultsTest, TooLittleFreeSpaceStopsBeforeTheDownload) {
    const std::vector<ClientFile> files = {{"a.txt", "a", false, false, 5000},
                                           {"b.txt", "b", false, false, 5000}};
    server_.SetHandler(TreeHandler(BuildTree(files, "40")));
    JobEnvironment env = h_.Environment(client_.Path());
    env.freeSpace = [](const std::string&) { return int64_t{9999}; };
    RunWith(server_.BaseUrl(), env);
    ExpectFailedRun();
    EXPECT_EQ(Targets(), (std::vector<std::string>{"GET /files.xml"}));
    const auto calls = h_.messages->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].caption, u"Error");
    EXPECT_NE(calls[0].text.find(u"Not enough free disk space"), std::u16string::npos);
    EXPECT_NE(cause_.find("not enough free disk space"), std::string::npos) << cause_;
}

TEST_F(UpdateFaultsTest, ManifestsPastTheLimitAreRefusedUnread) {
    const std::string huge(kMaxManifestBytes + 1, ' ');
    const Reply replies[] = {
        // Announced: refused from the header, before any of it is read.
        Reply::Stall(Reply::Head(200, {{"Content-Length", std::to_string(huge.size())}})),
        // Not announced: refused once it grows past the limit.
        Reply::Raw(Reply::Head(200, {{"Connection", "close"}}) + huge),
    };
    for (const Reply& reply : replies) {
        server_.SetHandler([&](const Request&) { return reply; });
        Run(server_.BaseUrl());
        ExpectFailedRun();
        EXPECT_NE(cause_.find("files.xml is larger than"), std::string::npos) << cause_;
    }
}

TEST_F(UpdateFaultsTest, FailureCausesNameWhatWentWrong) {
    Run("http://127.0.0.1:" + std::to_string(FindFreePort()) + "/");
    ExpectFailedRun();
    EXPECT_NE(cause_.find("/files.xml: Couldn't connect to server"), std::string::npos) << cause_;

    // A manifest that is fine but names a path outside the folder.
    server_.SetHandler(TreeHandler(BuildTree({{"..\\evil", "x"}}, "40")));
    Run(server_.BaseUrl());
    ExpectFailedRun();
    EXPECT_NE(cause_.find("outside the client folder: ..\\evil"), std::string::npos) << cause_;
}

TEST_F(UpdateFaultsTest, FreeingARunningJobEndsItsTransferPromptly) {
    // The stall limit is a minute: only the stop request can end this transfer.
    const auto tree = BuildTree({{"a.txt", "alpha"}}, "40");
    server_.SetHandler([&](const Request& r) {
        if (r.method == "POST") return Reply::Stall(Reply::Head(200, {{"Content-Length", "999"}}));
        return TreeHandler(tree)(r);
    });
    auto job =
        std::make_unique<TDownloaderThread>(h_.Settings(server_.BaseUrl()), h_.taskbar,
                                            h_.storedTimestamp, h_.Environment(client_.Path()));
    job->Start();
    // This thread is the job's UI thread: it serves the job's calls meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server_.Requests().size() < 2 && std::chrono::steady_clock::now() < deadline) {
        Dispatcher::Instance().ProcessQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(server_.Requests().size(), 2u);
    const auto before = std::chrono::steady_clock::now();
    job.reset();
    const auto took = std::chrono::steady_clock::now() - before;
    // A generous bound: the point is that it does not wait for the stall limit.
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_FALSE(client_.Exists("a.txt"));
    EXPECT_FALSE(client_.Exists("data.dat"));
}

TEST_F(UpdateFaultsTest, AJobAskedToStopEndsStoppedWithTheFailureStatus) {
    // The stall limit is a minute: only the stop request ends these transfers.
    const auto tree = BuildTree({{"a.txt", "alpha"}}, "40");
    const Reply stalled = Reply::Stall(Reply::Head(200, {{"Content-Length", "999"}}));
    const struct {
        const char* name;
        const char* stalledPath;
        size_t requestsBeforeStop;
    } cases[] = {{"manifest", "/files.xml", 1}, {"batch", "/download.php", 2}};
    for (const auto& c : cases) {
        server_.SetHandler([&](const Request& r) {
            return r.Path() == c.stalledPath ? stalled : TreeHandler(tree)(r);
        });
        const size_t seen = server_.Requests().size();
        TDownloaderThread job(h_.Settings(server_.BaseUrl()), h_.taskbar, h_.storedTimestamp,
                              h_.Environment(client_.Path()));
        job.Start();
        // This thread is the job's UI thread: it serves the job's calls meanwhile.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (server_.Requests().size() < seen + c.requestsBeforeStop &&
               std::chrono::steady_clock::now() < deadline) {
            Dispatcher::Instance().ProcessQueue();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(server_.Requests().size(), seen + c.requestsBeforeStop) << c.name;
        job.Terminate();
        job.WaitFor();
        EXPECT_EQ(job.Outcome(), JobOutcome::Stopped) << c.name;
        ASSERT_TRUE(job.Failed().has_value()) << c.name;
        EXPECT_EQ(job.Failed()->kind, FailureKind::Stopped) << c.name;
        // What the player sees of a stopped transfer stays a failed update.
        EXPECT_EQ(h_.status.Tag(), 3) << c.name;
        EXPECT_EQ(h_.status.Caption(), u"Could not update files") << c.name;
        EXPECT_TRUE(h_.start.Enabled()) << c.name;
        EXPECT_FALSE(client_.Exists("a.txt")) << c.name;
        EXPECT_FALSE(client_.Exists("data.dat")) << c.name;
    }
}

}  // namespace
}  // namespace korv::test
