// Whole jobs in the static-only mode against the scripted server: every file
// by a GET that names its content, none through download.php, and a failed
// response ends the job as a failed single GET does.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "Units/DownloadPlan.h"
#include "Units/Md5.h"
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

}  // namespace
}  // namespace korv::test
