// The stream decoder fed directly, chunk by chunk, as libcurl would.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "Units/Curl.h"
#include "platform/Process.h"
#include "tests/support/Chdir.h"
#include "tests/support/FakeControls.h"
#include "tests/support/TempDir.h"

namespace korv::test {
namespace {

std::string Bz(std::string_view data) {
    std::string out;
    EXPECT_TRUE(BzCompress(data, out));
    return out;
}

struct Source {
    std::u16string path;
    std::string content;
};

class DecoderTest : public ::testing::Test {
  protected:
    DecoderTest() : cd_(dir_.Path()) {}

    std::unique_ptr<TDownloaderThread> MakeJob(const std::vector<Source>& sources,
                                               std::string* body) {
        auto job = std::make_unique<TDownloaderThread>(h_.Settings("http://127.0.0.1:1/"), true,
                                                       h_.taskbar, h_.storedTimestamp);
        auto& entries = job->Entries();
        int64_t planned = 0;
        for (const auto& s : sources) {
            const std::string stream = Bz(s.content);
            *body += stream;
            entries.emplace_back(false, false, s.path, DigestToHex(Md5Of(s.content)),
                                 static_cast<int64_t>(stream.size()));
            planned += static_cast<int64_t>(stream.size());
        }
        entries.push_back(File::EndMarker());
        job->SetPlannedTotal(planned);
        job->SetCurrentEntry(0);
        job->SetReceivedCount(0);
        return job;
    }

    static size_t Feed(TDownloaderThread& job, std::string_view chunk) {
        return TDownloaderThread::DecodeCallback(const_cast<char*>(chunk.data()), 1, chunk.size(),
                                                 &job);
    }

    std::vector<Source> Sources() const {
        std::string big;
        for (int i = 0; i < 3000; ++i) big += "line " + std::to_string(i * 7919 % 1000) + "\n";
        return {{u"a.txt", "alpha"}, {u"empty.dat", ""}, {u"b.txt", big}, {u"c.bin", "\x01\x02"}};
    }

    void ExpectFilesWritten(const std::vector<Source>& sources) {
        for (const auto& s : sources) {
            EXPECT_EQ(dir_.ReadFile(Utf16ToUtf8(s.path)), s.content) << Utf16ToUtf8(s.path);
        }
    }

    TempDir dir_;
    ScopedChdir cd_;
    JobHarness h_;
};

TEST_F(DecoderTest, EverySplitOffsetGivesTheSameFiles) {
    const auto sources = Sources();
    std::string body;
    MakeJob(sources, &body);
    for (size_t split = 1; split < body.size(); ++split) {
        std::string unused;
        auto job = MakeJob(sources, &unused);
        ASSERT_EQ(Feed(*job, std::string_view(body).substr(0, split)), split) << split;
        ASSERT_EQ(Feed(*job, std::string_view(body).substr(split)), body.size() - split) << split;
        ASSERT_EQ(job->CurrentEntry(), sources.size()) << split;
        ASSERT_FALSE(job->DigestMismatch()) << split;
        ExpectFilesWritten(sources);
    }
    EXPECT_TRUE(h_.messages->Calls().empty());
}

TEST_F(DecoderTest, ByteByByteAndAllStreamsInOneChunk) {
    const auto sources = Sources();
    std::string body;
    auto job = MakeJob(sources, &body);
    for (char c : body) ASSERT_EQ(Feed(*job, std::string_view(&c, 1)), 1u);
    EXPECT_EQ(job->CurrentEntry(), sources.size());
    ExpectFilesWritten(sources);

    std::string again;
    auto whole = MakeJob(sources, &again);
    EXPECT_EQ(Feed(*whole, again), again.size());
    EXPECT_EQ(whole->CurrentEntry(), sources.size());
    EXPECT_EQ(whole->ReceivedCount(), static_cast<int64_t>(again.size()));
    ExpectFilesWritten(sources);
    // The status names the last file opened; the bars count compressed bytes.
    EXPECT_EQ(h_.status.Caption(), u"Downloading c.bin");
    EXPECT_EQ(h_.totalBar.Position(), static_cast<int64_t>(again.size()));
    EXPECT_EQ(h_.amount.Caption(), u"0 MB of 0 MB (100%)");
    EXPECT_TRUE(h_.messages->Calls().empty());
}

TEST_F(DecoderTest, LargeFilesPassThroughEveryBlockInOrder) {
    // Several MiB of output: the decoded blocks outnumber the writer's ring.
    std::string big(3 * 1024 * 1024 + 12345, '\0');
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < big.size(); ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        big[i] = static_cast<char>(i % 3 == 0 ? x : 'a' + i % 7);
    }
    const std::vector<Source> sources = {{u"big.bin", big}, {u"small.txt", "after"}};
    std::string body;
    auto job = MakeJob(sources, &body);
    for (size_t at = 0; at < body.size(); at += 16384) {
        const auto chunk = std::string_view(body).substr(at, 16384);
        ASSERT_EQ(Feed(*job, chunk), chunk.size()) << at;
    }
    EXPECT_EQ(job->CurrentEntry(), 2u);
    EXPECT_FALSE(job->DigestMismatch());
    ExpectFilesWritten(sources);
    EXPECT_TRUE(h_.messages->Calls().empty());
}

TEST_F(DecoderTest, WriteFailureInTheMiddleOfAFileRefusesTheData) {
    std::string big(4 * 1024 * 1024, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::string body;
    auto job = MakeJob({{u"big.bin", big}}, &body);
    // Files may not grow past 1 MiB in the child: the disk is "full" mid-file.
    auto fill = [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 1 << 20;
        setrlimit(RLIMIT_FSIZE, &limit);
        bool refused = false;
        for (size_t at = 0; at < body.size() && !refused; at += 16384) {
            const auto chunk = std::string_view(body).substr(at, 16384);
            refused = Feed(*job, chunk) == CurlRefuse();
        }
        std::exit(refused && job->CurrentEntry() == 0 ? 0 : 1);
    };
    EXPECT_EXIT(fill(), ::testing::ExitedWithCode(0), "");
}

TEST_F(DecoderTest, ReplacesAnExistingFile) {
    dir_.WriteFile("a.txt", std::string(10000, 'x'));
    std::string body;
    auto job = MakeJob({{u"a.txt", "new"}}, &body);
    EXPECT_EQ(Feed(*job, body), body.size());
    EXPECT_EQ(dir_.ReadFile("a.txt"), "new");
}

TEST_F(DecoderTest, ErrorsRefuseTheChunkAndShowIt) {
    struct Case {
        const char* name;
        std::string trailer;  // after the streams of the listed entries
        bool replaceBody;
        int result;
    };
    const std::string html = "<html><body>404 Not Found</body></html>";
    const Case cases[] = {
        {"TrailingBytes", "junk", false, -2},
        {"HtmlPage", html, true, -5},
        {"DamagedStream", "", false, -4},
    };
    for (const auto& c : cases) {
        h_.messages->Clear();
        std::string body;
        auto job = MakeJob({{u"a.txt", "alpha"}, {u"b.txt", "beta"}}, &body);
        if (std::string(c.name) == "DamagedStream") body[body.size() / 2 + 12] ^= 0x55;
        const std::string sent = c.replaceBody ? c.trailer : body + c.trailer;
        EXPECT_EQ(Feed(*job, sent), CurlRefuse()) << c.name;
        const auto calls = h_.messages->Calls();
        ASSERT_FALSE(calls.empty()) << c.name;
        EXPECT_EQ(calls.back().caption, u"BZ_Error: " + IntToText(c.result)) << c.name;
        EXPECT_EQ(calls.back().text, Utf8ToUtf16(sent)) << c.name;
        EXPECT_EQ(job->LastResult(), c.result) << c.name;
        // Nothing counted for a refused chunk.
        EXPECT_EQ(job->ReceivedCount(), 0) << c.name;
    }
}

TEST_F(DecoderTest, DigestMismatchIsShownAndDecodingGoesOn) {
    std::string body;
    auto job = MakeJob({{u"a.txt", "alpha"}, {u"b.txt", "beta"}}, &body);
    job->Entries()[0].hash[0] ^= 1;
    EXPECT_EQ(Feed(*job, body), body.size());
    EXPECT_TRUE(job->DigestMismatch());
    EXPECT_EQ(dir_.ReadFile("a.txt"), "alpha");
    EXPECT_EQ(dir_.ReadFile("b.txt"), "beta");
    const auto calls = h_.messages->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, u"Hashes mismatch!");
    EXPECT_EQ(calls[0].caption, u"a.txt");
}

TEST_F(DecoderTest, LauncherNameGetsNewSuffixOnlyAsFirstFile) {
    const std::u16string self = ExecutableName();
    std::string body;
    auto job = MakeJob({{self, "first"}, {u"x", "x"}, {self, "again"}}, &body);
    EXPECT_EQ(Feed(*job, body), body.size());
    EXPECT_EQ(dir_.ReadFile(Utf16ToUtf8(self) + ".new"), "first");
    EXPECT_EQ(dir_.ReadFile(Utf16ToUtf8(self)), "again");
}

TEST_F(DecoderTest, FilesThatCannotBeCreated) {
    // The first file: refused without a box (the stage reports the failure).
    ::mkdir((dir_.Path() + "/a.txt").c_str(), 0755);
    std::string body;
    auto job = MakeJob({{u"a.txt", "alpha"}, {u"b.txt", "beta"}}, &body);
    EXPECT_EQ(Feed(*job, body), CurlRefuse());
    EXPECT_TRUE(h_.messages->Calls().empty());

    // A later file: a box with the path and the error number.
    std::string body2;
    auto job2 = MakeJob({{u"c.txt", "gamma"}, {u"a.txt", "alpha"}}, &body2);
    EXPECT_EQ(Feed(*job2, body2), CurlRefuse());
    const auto calls = h_.messages->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, u"a.txt");
    EXPECT_EQ(calls[0].caption, u"21");  // EISDIR
    EXPECT_EQ(dir_.ReadFile("c.txt"), "gamma");
}

TEST_F(DecoderTest, FifoAtAnEntryPathIsRefusedNotWaitedOn) {
    ASSERT_EQ(::mkfifo((dir_.Path() + "/a.txt").c_str(), 0644), 0);
    std::string body;
    auto job = MakeJob({{u"a.txt", "alpha"}}, &body);
    EXPECT_EQ(Feed(*job, body), CurlRefuse());
}

TEST_F(DecoderTest, EntriesFoundUpToDateArePassedOver) {
    std::string body;
    auto job = MakeJob({{u"a.txt", "alpha"}, {u"c.txt", "gamma"}}, &body);
    auto& e = job->Entries();
    e.insert(e.begin() + 1, File(false, false, u"skip.txt", std::string(32, '0'), -1));
    EXPECT_EQ(Feed(*job, body), body.size());
    EXPECT_EQ(job->CurrentEntry(), 3u);
    EXPECT_FALSE(dir_.Exists("skip.txt"));
    EXPECT_EQ(dir_.ReadFile("c.txt"), "gamma");
}

}  // namespace
}  // namespace korv::test
