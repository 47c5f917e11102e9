// The stream decoder fed directly, chunk by chunk, as libcurl would.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "Units/StreamDecoder.h"
#include "platform/ReplacementFile.h"
#include "tests/support/BzipData.h"
#include "tests/support/TempDir.h"
#include "tests/support/fakes/FakeControls.h"

namespace korv::test {
namespace {

std::string Bz(std::string_view data, int level = 9) {
    std::string out;
    EXPECT_TRUE(BzCompress(data, out, level));
    return out;
}

struct Source {
    std::u16string path;
    std::string content;
    int level = 9;
};

struct RecordingEvents : IDecoderEvents {
    void FileOpened(const File& entry, bool first) override {
        opened.push_back(entry.path);
        firsts += first ? 1 : 0;
    }
    void ChunkDecoded(size_t n, uint64_t) override { received += static_cast<int64_t>(n); }
    std::vector<UnicodeString> opened;
    int firsts = 0;
    int64_t received = 0;
};

// Every case runs against the decoder on the transfer's thread (1) and the
// one that decodes on workers (2).
class DecoderTest : public ::testing::TestWithParam<unsigned> {
  protected:
    bool Parallel() const { return GetParam() > 1; }

    // A decoder over the sources' entries, and the body a server would send.
    std::unique_ptr<IStreamDecoder> Make(const std::vector<Source>& sources, std::string* body,
                                         DecoderOptions options = {}) {
        entries_.clear();
        for (const auto& s : sources) {
            const std::string stream = Bz(s.content, s.level);
            *body += stream;
            entries_.emplace_back(false, false, s.path, DigestToHex(Md5Of(s.content)),
                                  static_cast<int64_t>(stream.size()));
        }
        entries_.push_back(File::EndMarker());
        events_ = RecordingEvents{};
        options.folder = dir_.Path() + "/";
        options.threads = GetParam();
        auto decoder = MakeStreamDecoder(options, events_);
        decoder->Begin(entries_, 0);
        return decoder;
    }

    static bool Feed(IStreamDecoder& d, std::string_view chunk) {
        return d.Feed(chunk.data(), chunk.size());
    }
    // The chunk as the last of a transfer: taken, and everything before it
    // decoded and in place.
    static bool FeedLast(IStreamDecoder& d, std::string_view chunk) {
        return Feed(d, chunk) && d.EndOfInput() && d.Settle();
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

    // Nothing but the files a test expects: no temporary is ever left.
    std::vector<std::string> Temporaries() const {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.Path())) {
            if (e.path().string().ends_with(kPartialSuffix)) found.push_back(e.path().string());
        }
        return found;
    }

    TempDir dir_;
    JobHarness h_;
    std::vector<File> entries_;
    RecordingEvents events_;
};

TEST_P(DecoderTest, EverySplitOffsetGivesTheSameFiles) {
    const auto sources = Sources();
    std::string body;
    Make(sources, &body);
    for (size_t split = 1; split < body.size(); ++split) {
        std::string unused;
        auto d = Make(sources, &unused);
        ASSERT_TRUE(Feed(*d, std::string_view(body).substr(0, split))) << split;
        ASSERT_TRUE(FeedLast(*d, std::string_view(body).substr(split))) << split;
        ASSERT_EQ(d->Current(), sources.size()) << split;
        ASSERT_TRUE(d->Mismatched().empty()) << split;
        ExpectFilesWritten(sources);
    }
    EXPECT_TRUE(h_.messages->Calls().empty());
    EXPECT_TRUE(Temporaries().empty());
}

TEST_P(DecoderTest, ByteByByteAndAllStreamsInOneChunk) {
    const auto sources = Sources();
    std::string body;
    auto d = Make(sources, &body);
    for (char c : body) ASSERT_TRUE(Feed(*d, std::string_view(&c, 1)));
    ASSERT_TRUE(d->EndOfInput() && d->Settle());
    EXPECT_EQ(d->Current(), sources.size());
    ExpectFilesWritten(sources);

    std::string again;
    auto whole = Make(sources, &again);
    EXPECT_TRUE(FeedLast(*whole, again));
    EXPECT_EQ(whole->Current(), sources.size());
    EXPECT_EQ(events_.received, static_cast<int64_t>(again.size()));
    EXPECT_EQ(events_.opened.size(), sources.size());
    EXPECT_EQ(events_.firsts, 1);
    ExpectFilesWritten(sources);
    EXPECT_TRUE(h_.messages->Calls().empty());
}

TEST_P(DecoderTest, LargeFilesPassThroughEveryBlockInOrder) {
    // Several MiB of output: the decoded blocks outnumber the writer's ring.
    std::string big(3 * 1024 * 1024 + 12345, '\0');
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < big.size(); ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        big[i] = static_cast<char>(i % 3 == 0 ? x : 'a' + i % 7);
    }
    const std::vector<Source> sources = {{u"big.bin", big}, {u"small.txt", "after"}};
    std::string body;
    auto d = Make(sources, &body);
    for (size_t at = 0; at < body.size(); at += 16384) {
        ASSERT_TRUE(Feed(*d, std::string_view(body).substr(at, 16384))) << at;
    }
    ASSERT_TRUE(d->EndOfInput() && d->Settle());
    EXPECT_EQ(d->Current(), 2u);
    EXPECT_TRUE(d->Mismatched().empty());
    ExpectFilesWritten(sources);
    EXPECT_TRUE(h_.messages->Calls().empty());
}

TEST_P(DecoderTest, StreamsThatStressTheSplitterGiveTheSameFilesInAnyChunks) {
    // False block and end magics in every block, empty files, one-block and
    // many-block streams of mixed levels; the last stream's end is known only
    // by the input ending there (a false block magic spoils its CRC sum).
    const std::vector<Source> sources = {
        {u"planted.bin", Planted(250000, 7), 1},
        {u"empty.dat", "", 9},
        {u"one.txt", Lines(30000, 8), 9},
        {u"many.txt", Lines(420000, 9), 1},
        {u"byte.bin", "\x31", 2},
        {u"planted2.bin", Planted(90000, 10), 3},
        {u"end.bin", Planted(150000, 11, kEndMagic), 1},
        {u"empty2.dat", "", 1},
        {u"both.bin", Planted(110000, 12) + Planted(110000, 13, kEndMagic), 1}};
    for (const size_t chunk : {size_t{1}, size_t{100}, size_t{4096}, size_t{16384}, size_t{0}}) {
        std::string body;
        auto d = Make(sources, &body);
        const size_t step = chunk == 0 ? body.size() : chunk;
        for (size_t at = 0; at < body.size(); at += step) {
            ASSERT_TRUE(Feed(*d, std::string_view(body).substr(at, step))) << chunk << " " << at;
        }
        ASSERT_TRUE(d->EndOfInput() && d->Settle()) << chunk << ": " << d->Cause();
        EXPECT_EQ(d->Current(), sources.size()) << chunk;
        EXPECT_TRUE(d->Mismatched().empty()) << chunk;
        EXPECT_EQ(events_.received, static_cast<int64_t>(body.size())) << chunk;
        ExpectFilesWritten(sources);
        EXPECT_TRUE(Temporaries().empty()) << chunk;
    }
    EXPECT_TRUE(h_.messages->Calls().empty());
}

TEST_P(DecoderTest, WriteFailureInTheMiddleOfAFileKeepsTheOldFile) {
    std::string big(4 * 1024 * 1024, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
    dir_.WriteFile("big.bin", "old content");
    std::string body;
    auto d = Make({{u"big.bin", big}}, &body);
    // Files may not grow past 1 MiB in the child: the disk is "full" mid-file.
    auto fill = [&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 1 << 20;
        setrlimit(RLIMIT_FSIZE, &limit);
        bool refused = false;
        for (size_t at = 0; at < body.size() && !refused; at += 16384) {
            refused = !Feed(*d, std::string_view(body).substr(at, 16384));
        }
        if (!refused) refused = !d->Settle();
        const bool kept = dir_.ReadFile("big.bin") == "old content" && Temporaries().empty();
        std::exit(refused && d->Current() == 0 && kept &&
                          d->Cause().find("cannot write big.bin") != std::string::npos
                      ? 0
                      : 1);
    };
    // The child runs the test afresh: the workers of a forked copy are gone.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(fill(), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST_P(DecoderTest, ReplacesFilesAndLinksInsteadOfWritingThroughThem) {
    TempDir outside;
    outside.WriteFile("linked.txt", "outside, by symbolic link");
    outside.WriteFile("hard.txt", "outside, by hard link");
    ASSERT_EQ(::symlink(outside.Join("linked.txt").c_str(), dir_.Join("sym.txt").c_str()), 0);
    ASSERT_EQ(::link(outside.Join("hard.txt").c_str(), dir_.Join("hard.txt").c_str()), 0);
    dir_.WriteFile("plain.txt", std::string(10000, 'x'));
    ::chmod(dir_.Join("plain.txt").c_str(), 0755);

    std::string body;
    auto d = Make({{u"sym.txt", "new 1"},
                   {u"hard.txt", "new 2"},
                   {u"plain.txt", "new 3"},
                   {u"fresh.txt", "new 4"}},
                  &body);
    ASSERT_TRUE(FeedLast(*d, body));
    EXPECT_EQ(dir_.ReadFile("sym.txt"), "new 1");
    EXPECT_EQ(dir_.ReadFile("hard.txt"), "new 2");
    EXPECT_EQ(dir_.ReadFile("plain.txt"), "new 3");
    EXPECT_EQ(outside.ReadFile("linked.txt"), "outside, by symbolic link");
    EXPECT_EQ(outside.ReadFile("hard.txt"), "outside, by hard link");
    struct stat st {};
    ASSERT_EQ(::lstat(dir_.Join("sym.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    ASSERT_EQ(::stat(dir_.Join("plain.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);  // the old file's mode
    ASSERT_EQ(::stat(dir_.Join("fresh.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_P(DecoderTest, ErrorsRefuseTheChunkShowItAndKeepTheOldFile) {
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
        dir_.WriteFile("b.txt", "the player's copy");
        std::string body;
        auto d = Make({{u"a.txt", "alpha"}, {u"b.txt", "beta"}}, &body);
        if (std::string(c.name) == "DamagedStream") body[body.size() / 2 + 12] ^= 0x55;
        const std::string sent = c.replaceBody ? c.trailer : body + c.trailer;
        // Workers find damage inside a block after its chunk was taken.
        const bool found = Parallel() && c.result == -4;
        EXPECT_FALSE(found ? FeedLast(*d, sent) : Feed(*d, sent)) << c.name;
        const auto calls = h_.messages->Calls();
        ASSERT_FALSE(calls.empty()) << c.name;
        EXPECT_EQ(calls.back().caption, u"BZ_Error: " + IntToText(c.result)) << c.name;
        if (found) {
            // The box shows the failing block's bytes: from b.txt's stream.
            const std::u16string shown = calls.back().text;
            EXPECT_FALSE(shown.empty());
            EXPECT_NE(Utf8ToUtf16(sent).find(shown), std::u16string::npos);
            EXPECT_LT(shown.size(), Utf8ToUtf16(sent).size());
        } else {
            EXPECT_EQ(calls.back().text, Utf8ToUtf16(sent)) << c.name;
        }
        EXPECT_EQ(d->LastResult(), c.result) << c.name;
        EXPECT_NE(d->Cause().find("BZ_Error " + std::to_string(c.result)), std::string::npos)
            << d->Cause();
        // Nothing counted for a refused chunk, and no byte of it reached a file.
        EXPECT_EQ(events_.received, found ? static_cast<int64_t>(sent.size()) : 0) << c.name;
        if (c.result != -2) {
            EXPECT_EQ(dir_.ReadFile("b.txt"), "the player's copy") << c.name;
        }
        EXPECT_TRUE(Temporaries().empty()) << c.name;
    }
}

TEST_P(DecoderTest, DamageFoundAfterItsTransferEndedFailsTheStageBeforeAnyLaterFile) {
    // Two transfers: a.txt's stream with its third block damaged, then b.txt's
    // and c.txt's. Workers may find the damage only during the second.
    const std::string a = Lines(420000, 21);
    dir_.WriteFile("a.txt", "old a");
    dir_.WriteFile("b.txt", "old b");
    dir_.WriteFile("c.txt", "old c");
    std::string body;
    auto d = Make({{u"a.txt", a, 1}, {u"b.txt", "beta"}, {u"c.txt", Lines(5000, 22)}}, &body);
    const size_t first = Bz(a, 1).size();
    body[first / 2] ^= 0x55;
    bool failed = false;
    for (size_t at = 0; at < first && !failed; at += 4096) {
        failed = !Feed(*d, std::string_view(body).substr(at, std::min<size_t>(4096, first - at)));
    }
    if (!failed) failed = !d->EndOfInput();
    if (!failed) failed = !Feed(*d, std::string_view(body).substr(first));
    if (!failed) failed = !(d->EndOfInput() && d->Settle());
    EXPECT_TRUE(failed);
    EXPECT_NE(d->Cause().find("damaged bzip2 stream (BZ_Error -4) where a.txt was expected"),
              std::string::npos)
        << d->Cause();
    EXPECT_EQ(dir_.ReadFile("a.txt"), "old a");
    EXPECT_EQ(dir_.ReadFile("b.txt"), "old b");
    EXPECT_EQ(dir_.ReadFile("c.txt"), "old c");
    EXPECT_TRUE(Temporaries().empty());
    const auto calls = h_.messages->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].caption, u"BZ_Error: -4");
}

TEST_P(DecoderTest, MismatchesAreNeverPutInPlaceAndOnlyTheFirstShowsABox) {
    dir_.WriteFile("a.txt", "old alpha");
    std::string body;
    auto d = Make({{u"a.txt", "alpha"}, {u"b.txt", "beta"}, {u"c.txt", "gamma"}}, &body);
    entries_[0].hash[0] ^= 1;
    entries_[2].hash[0] ^= 1;
    EXPECT_TRUE(FeedLast(*d, body));
    EXPECT_EQ(d->Mismatched(), (std::vector<UnicodeString>{u"a.txt", u"c.txt"}));
    EXPECT_EQ(dir_.ReadFile("a.txt"), "old alpha");
    EXPECT_EQ(dir_.ReadFile("b.txt"), "beta");
    EXPECT_FALSE(dir_.Exists("c.txt"));
    EXPECT_TRUE(Temporaries().empty());
    const auto calls = h_.messages->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, u"Hashes mismatch!");
    EXPECT_EQ(calls[0].caption, u"a.txt");
}

TEST_P(DecoderTest, ACutTransferKeepsTheOldFileAndLeavesNoTemporary) {
    dir_.WriteFile("a.txt", "old alpha");
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 11);
    std::string body;
    auto d = Make({{u"a.txt", big}}, &body);
    ASSERT_TRUE(Feed(*d, std::string_view(body).substr(0, body.size() / 2)));
    EXPECT_FALSE(Temporaries().empty());
    d->Abandon();
    EXPECT_EQ(dir_.ReadFile("a.txt"), "old alpha");
    EXPECT_TRUE(Temporaries().empty());
}

TEST_P(DecoderTest, ALeftoverOfAKilledRunIsReplaced) {
    dir_.WriteFile(std::string("a.txt") + kPartialSuffix, "half of something");
    std::string body;
    auto d = Make({{u"a.txt", "alpha"}}, &body);
    EXPECT_TRUE(FeedLast(*d, body));
    EXPECT_EQ(dir_.ReadFile("a.txt"), "alpha");
    EXPECT_TRUE(Temporaries().empty());
}

TEST_P(DecoderTest, LauncherNameGetsNewSuffixOnlyAsFirstFile) {
    DecoderOptions options;
    options.launcherName = u"Launcher";
    std::string body;
    auto d = Make({{u"Launcher", "first"}, {u"x", "x"}, {u"Launcher", "again"}}, &body, options);
    EXPECT_TRUE(FeedLast(*d, body));
    EXPECT_EQ(dir_.ReadFile("Launcher.new"), "first");
    EXPECT_EQ(dir_.ReadFile("Launcher"), "again");
}

TEST_P(DecoderTest, FilesThatCannotBePutInPlace) {
    // The first file: refused without a box (the stage reports the failure).
    ::mkdir(dir_.Join("a.txt").c_str(), 0755);
    std::string body;
    auto d = Make({{u"a.txt", "alpha"}, {u"b.txt", "beta"}}, &body);
    EXPECT_FALSE(FeedLast(*d, body));
    EXPECT_TRUE(h_.messages->Calls().empty());
    EXPECT_NE(d->Cause().find("a.txt"), std::string::npos);

    // A later file: a box with the path and the error number.
    std::string body2;
    auto d2 = Make({{u"c.txt", "gamma"}, {u"a.txt", "alpha"}}, &body2);
    EXPECT_FALSE(FeedLast(*d2, body2));
    const auto calls = h_.messages->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, u"a.txt");
    EXPECT_EQ(calls[0].caption, u"21");  // EISDIR
    EXPECT_EQ(dir_.ReadFile("c.txt"), "gamma");
    EXPECT_TRUE(Temporaries().empty());
}

TEST_P(DecoderTest, AFifoAtAnEntryPathIsReplacedNotWaitedOn) {
    ASSERT_EQ(::mkfifo(dir_.Join("a.txt").c_str(), 0644), 0);
    std::string body;
    auto d = Make({{u"a.txt", "alpha"}}, &body);
    EXPECT_TRUE(FeedLast(*d, body));
    EXPECT_EQ(dir_.ReadFile("a.txt"), "alpha");
}

TEST_P(DecoderTest, EntriesFoundUpToDateArePassedOver) {
    std::string body;
    auto d = Make({{u"a.txt", "alpha"}, {u"c.txt", "gamma"}}, &body);
    entries_.insert(entries_.begin() + 1,
                    File(false, false, u"skip.txt", std::string(32, '0'), -1));
    d->Begin(entries_, 0);
    EXPECT_TRUE(FeedLast(*d, body));
    EXPECT_EQ(d->Current(), 3u);
    EXPECT_FALSE(dir_.Exists("skip.txt"));
    EXPECT_EQ(dir_.ReadFile("c.txt"), "gamma");
}

TEST_P(DecoderTest, AStreamThatWouldFillTheDiskStopsAtTheReserve) {
    // A small stream that decodes to 64 MiB; the "disk" has 40 MiB beyond the
    // 8 MiB reserve, counted from what the folder holds.
    const std::string huge(64 * 1024 * 1024, 'z');
    DecoderOptions options;
    options.freeSpaceReserve = 8 * 1024 * 1024;
    int64_t asked = 0;
    options.freeSpace = [&](const std::string& folder) {
        ++asked;
        int64_t used = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
            if (e.is_regular_file()) used += static_cast<int64_t>(e.file_size());
        }
        return int64_t{48} * 1024 * 1024 - used;
    };
    dir_.WriteFile("bomb.dat", "the old file");
    std::string body;
    auto d = Make({{u"bomb.dat", huge}}, &body, options);
    ASSERT_LT(body.size(), 100u * 1024);
    bool refused = false;
    for (size_t at = 0; at < body.size() && !refused; at += 16384) {
        refused = !Feed(*d, std::string_view(body).substr(at, 16384));
    }
    if (!refused) refused = !d->Settle();
    EXPECT_TRUE(refused);
    EXPECT_GT(asked, 0);
    EXPECT_NE(d->Cause().find("disk is full"), std::string::npos) << d->Cause();
    EXPECT_EQ(dir_.ReadFile("bomb.dat"), "the old file");
    EXPECT_TRUE(Temporaries().empty());
    const auto calls = h_.messages->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].caption, u"Error");
    EXPECT_NE(calls[0].text.find(u"Not enough free disk space"), std::u16string::npos);
}

INSTANTIATE_TEST_SUITE_P(Threads, DecoderTest, ::testing::Values(1u, 2u), [](const auto& info) {
    return info.param == 1 ? std::string("OnTheTransfersThread") : std::string("OnWorkers");
});

}  // namespace
}  // namespace korv::test
