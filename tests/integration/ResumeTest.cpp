// Large downloads that end early keep what arrived: the next run asks the
// server for the rest only, and whatever the server answers, nothing unverified
// is put in place and the kept bytes never outlive their use.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Units/KeptDownloads.h"
#include "tests/integration/ClientJobFixture.h"
#include "tests/support/RandomBytes.h"

namespace korv::test {
namespace {

namespace fs = std::filesystem;

// Request path of the large file's compressed stream; Serve hands only requests for exactly this
// path to the test's own handler and everything else to the tree.
constexpr char kBigPath[] = "/data/big.pak.bz2";
// The quotes belong to the entity tag, so it is 7 characters long, and the kept file's expected
// size below counts all of them.
constexpr char kETag[] = "\"big-1\"";

// Over 10 MiB, so it travels by a GET of its own, in a dozen bzip2 blocks.
const std::vector<ClientFile>& Release() {
    // Function-local statics build the 11 MiB content once per test binary, so every test and the
    // reference BigStream returns see the same bytes;
    // KeptBytesGoWhenTheReleaseChangesOrDropsTheFile passes 8 instead of 7 for its changed
    // content.
    static const std::vector<ClientFile> files = {{"data\\big.pak", RandomBytes(11 * MiB, 7)},
                                                  {"readme.txt", "Welcome\n"}};
    return files;
}

const ServerTree& Tree() {
    static const ServerTree tree = BuildTree(Release(), "40");
    return tree;
}

const std::string& BigStream() {
    // Keyed by the manifest path with a backslash and the ".bz2" suffix; at() throws rather than
    // serving an empty body if the tree lacks it.
    return Tree().streams.at("data\\big.pak.bz2");
}

class ResumeTest : public ClientJobTest {
  protected:
    // The large file's GET answered by big(request); the rest from the tree.
    void Serve(std::function<Reply(const Request&)> big, const ServerTree& tree = Tree()) {
        // The tree's handler is built once here and moved into the closure along with big, so both
        // live as long as the server keeps the handler.
        server_.SetHandler([big = std::move(big), rest = TreeHandler(tree)](const Request& r) {
            return r.Path() == kBigPath ? big(r) : rest(r);
        });
    }
    // A server with range support, closing once the body's first cutAt bytes
    // are sent.
    void ServeRanged(size_t cutAt = std::string::npos, std::string etag = kETag) {
        Serve(
            [cutAt, etag](const Request& r) { return Reply::Ranged(r, BigStream(), etag, cutAt); });
    }

    // The run that gets 80 % of the large file before the server closes.
    size_t CutRun() {
        // Integer arithmetic: a 1,000,001-byte stream gives 8,000,008 / 10 = 800,000, so the next
        // run should ask for bytes=800000-.
        const size_t cut = BigStream().size() * 8 / 10;
        ServeRanged(cut);
        Run(server_.BaseUrl());
        // The failed run's end state; the large file must not be put in place from partial bytes.
        ExpectEndState(3, u"Could not update files");
        EXPECT_FALSE(client_.Exists("data/big.pak"));
        // Cleared so that BigRequests in the following run sees only that run's requests.
        server_.ClearRequests();
        return cut;
    }

    // The large file's GETs since the requests were last cleared.
    std::vector<Request> BigRequests() const {
        std::vector<Request> found;
        for (const Request& r : server_.Requests()) {
            if (r.Path() == kBigPath) found.push_back(r);
        }
        return found;
    }

    fs::path KeptFolder() const { return fs::path(client_.Path()) / "partial"; }
    // The kept files and their sizes, headers included.
    std::vector<uintmax_t> KeptSizes() const {
        std::vector<uintmax_t> sizes;
        // A missing folder counts as nothing kept, so callers can assert an empty list whether or
        // not the folder was ever made.
        if (!fs::exists(KeptFolder())) return sizes;
        for (const auto& e : fs::directory_iterator(KeptFolder())) sizes.push_back(e.file_size());
        return sizes;
    }

    void ExpectVerifiedRun(const std::vector<ClientFile>& files = Release()) {
        ExpectEndState(6, u"You may start the game");
        // Compares whole contents, so a resumed file that joined the wrong bytes fails here even
        // when the run ends in state 6.
        for (const ClientFile& f : files) {
            EXPECT_TRUE(client_.ReadFile(FixPath(std::string_view(f.path))) == f.content) << f.path;
        }
        EXPECT_FALSE(fs::exists(KeptFolder())) << "kept bytes outlived their file";
    }
};

TEST_F(ResumeTest, ACutDownloadAsksOnlyForTheRestNextRun) {
    const size_t cut = CutRun();
    const std::vector<uintmax_t> kept = KeptSizes();
    // With the 7-character kETag, the single kept file must be exactly cut + 33 bytes: the cut
    // body plus a header of 8 + 16 + 2 + 7.
    ASSERT_EQ(kept.size(), 1u);
    // The header holds the entry's digest and the validator.
    EXPECT_EQ(kept[0], cut + 8 + 16 + 2 + std::string(kETag).size());

    ServeRanged();
    Run(server_.BaseUrl());
    ExpectVerifiedRun();
    const std::vector<Request> asked = BigRequests();
    ASSERT_EQ(asked.size(), 1u);
    // The resume starts at the first byte not yet kept, and If-Range lets the server send the
    // whole body instead if the tag no longer matches.
    EXPECT_EQ(asked[0].Header("Range"), "bytes=" + std::to_string(cut) + "-");
    EXPECT_EQ(asked[0].Header("If-Range"), kETag);
}

TEST_F(ResumeTest, AServerThatIgnoresRangeStillEndsVerified) {
    CutRun();
    // Range and If-Range go unread: the whole body, from its first byte.
    Serve([](const Request& r) {
        // Only this copy loses its headers; the request the server recorded keeps them, which lets
        // the check below see that the client did ask for a range.
        Request plain = r;
        plain.headers.clear();
        return Reply::Ranged(plain, BigStream(), kETag);
    });
    Run(server_.BaseUrl());
    ExpectVerifiedRun();
    const std::vector<Request> asked = BigRequests();
    ASSERT_EQ(asked.size(), 1u);
    // The client still sent Range; the whole body that came back must replace the kept bytes
    // rather than be appended to them, or the content check would fail.
    EXPECT_TRUE(asked[0].Header("Range"));
}

TEST_F(ResumeTest, AnAnswerThatDoesNotContinueDropsTheKeptBytesAndFails) {
    const std::string& stream = BigStream();
    const std::string total = std::to_string(stream.size());
    struct Case {
        const char* name;
        Reply reply;
        const char* causePart;
    };
    // Two answers that cannot extend the kept bytes: a 416 with no body, and a 206 whose range
    // starts at 0 rather than at the cut.
    const Case cases[] = {
        {"RangeNotSatisfiable",
         Reply().Send(Reply::Head(
             416,
             {{"Content-Range", "bytes */" + total}, {"Content-Length", "0"}, {"ETag", kETag}})),
         "HTTP 416"},
        {"RangeFromTheStart",
         Reply().Send(
             Reply::Head(206, {{"Content-Range",
                                "bytes 0-" + std::to_string(stream.size() - 1) + "/" + total},
                               {"Content-Length", total},
                               {"ETag", kETag}}) +
             stream),
         "does not continue"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that cause text left from an earlier case cannot satisfy this case's find.
        h_.messages->Clear();
        CutRun();
        ASSERT_EQ(KeptSizes().size(), 1u);

        // c is captured by reference; the cases array outlives every run in the loop.
        Serve([&c](const Request&) { return c.reply; });
        Run(server_.BaseUrl());
        ExpectEndState(3, u"Could not update files");
        EXPECT_NE(cause_.find(c.causePart), std::string::npos) << cause_;
        EXPECT_FALSE(client_.Exists("data/big.pak"));
        // After either failure the kept bytes are gone rather than left for a third attempt.
        EXPECT_TRUE(KeptSizes().empty());

        // Nothing kept: the next run asks for the whole file.
        server_.ClearRequests();
        ServeRanged();
        Run(server_.BaseUrl());
        ExpectVerifiedRun();
        ASSERT_EQ(BigRequests().size(), 1u);
        EXPECT_FALSE(BigRequests()[0].Header("Range"));
        server_.ClearRequests();
        ::unlink(client_.Join("data.dat").c_str());
        // Undo the verified run so the next case's CutRun again starts from a client without the
        // large file.
        fs::remove(client_.Join("data/big.pak"));
        h_.storedTimestamp = 0;
    }
}

TEST_F(ResumeTest, KeptBytesGoWhenTheReleaseChangesOrDropsTheFile) {
    std::vector<ClientFile> changed = Release();
    changed[0].content = RandomBytes(11 * MiB, 8);
    // A release that lists only readme.txt, so the kept file's entry disappears from the manifest.
    const std::vector<ClientFile> dropped = {Release()[1]};
    struct Case {
        const char* name;
        const std::vector<ClientFile>& files;
    };
    // Case holds a reference; changed and dropped outlive the loop.
    for (const Case& c : {Case{"NewDigest", changed}, Case{"NotListed", dropped}}) {
        SCOPED_TRACE(c.name);
        // Emptying the client folder and the stored timestamp makes each case's CutRun start as a
        // first install.
        for (const auto& e : fs::directory_iterator(client_.Path())) fs::remove_all(e.path());
        h_.storedTimestamp = 0;
        CutRun();
        ASSERT_EQ(KeptSizes().size(), 1u);

        const ServerTree next = BuildTree(c.files, "50");
        Serve(
            [&next](const Request& r) {
                // Reached only when the client asks for the large file; NotListed's tree has no
                // such stream, so at() would throw there, and the check below then sees no request
                // at all.
                return Reply::Ranged(r, next.streams.at("data\\big.pak.bz2"), "\"big-2\"");
            },
            next);
        Run(server_.BaseUrl());
        ExpectVerifiedRun(c.files);
        // Any request for the large file must lack Range: the kept bytes belonged to the old entry
        // and must not seed the new one.
        for (const Request& r : BigRequests()) EXPECT_FALSE(r.Header("Range"));
        server_.ClearRequests();
    }
}

TEST_F(ResumeTest, WithoutAValidatorNothingIsKept) {
    // An empty validator: half the stream arrives, yet with no tag to send in If-Range nothing may
    // be kept.
    ServeRanged(BigStream().size() / 2, "");
    Run(server_.BaseUrl());
    ExpectEndState(3, u"Could not update files");
    EXPECT_FALSE(fs::exists(KeptFolder()));
    server_.ClearRequests();

    ServeRanged(std::string::npos, "");
    Run(server_.BaseUrl());
    ExpectVerifiedRun();
    ASSERT_EQ(BigRequests().size(), 1u);
    EXPECT_FALSE(BigRequests()[0].Header("Range"));
}

// The planted entry's folder differs from the kept folder "partial" only in letter case, and it
// must still be refused.
TEST_F(ResumeTest, NoManifestEntryMayNameTheKeptFolder) {
    std::vector<ClientFile> files = Release();
    files.push_back({"Partial\\planted.part", "bytes a release must not place there"});
    server_.SetHandler(TreeHandler(BuildTree(files, "40")));
    Run(server_.BaseUrl());
    ExpectEndState(3, u"Could not update files");
    EXPECT_NE(cause_.find("files.xml names a path the launcher keeps for itself: "
                          "Partial\\planted.part"),
              std::string::npos)
        << cause_;
    // The refusal comes before any download: the large file was never requested.
    EXPECT_TRUE(BigRequests().empty());
    EXPECT_FALSE(client_.Exists("Partial"));
}

}  // namespace
}  // namespace korv::test
