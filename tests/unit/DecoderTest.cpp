// The stream decoder fed directly, chunk by chunk, as libcurl would.
#include <filesystem>

#include "tests/unit/DecoderFixture.h"

namespace korv::test {
namespace {

TEST_P(DecoderTest, EverySplitOffsetGivesTheSameFiles) {
    const auto sources = Sources();
    std::string body;
    // Only the body is wanted from this call, and the decoder it returns is dropped at once.
    Make(sources, &body);
    for (size_t split = 1; split < body.size(); ++split) {
        std::string unused;
        // Each split gets a fresh decoder. Make appends the streams to the string it is given, so
        // a throwaway string takes them and body stays as built. Each iteration writes the same
        // files again, so ExpectFilesWritten checks this run's output.
        auto d = Make(sources, &unused);
        ASSERT_TRUE(Feed(*d, std::string_view(body).substr(0, split))) << split;
        ASSERT_TRUE(FeedLast(*d, std::string_view(body).substr(split))) << split;
        // Current ends at the number of sources, which is the index of the end marker that Make
        // appends after them.
        ASSERT_EQ(d->Current(), sources.size()) << split;
        ASSERT_TRUE(d->Mismatched().empty()) << split;
        ExpectFilesWritten(sources);
    }
    // This is checked once, after every split, so no split ever raised a box.
    EXPECT_TRUE(h_.messages->Calls().empty());
    EXPECT_TRUE(Temporaries().empty());
}

TEST_P(DecoderTest, ByteByByteAndAllStreamsInOneChunk) {
    const auto sources = Sources();
    std::string body;
    auto d = Make(sources, &body);
    // One byte per Feed puts every stream and block boundary between two calls.
    for (char c : body) ASSERT_TRUE(Feed(*d, std::string_view(&c, 1)));
    // FeedLast is not used here because the last byte was already fed. Only the end of input and
    // Settle remain.
    ASSERT_TRUE(d->EndOfInput() && d->Settle());
    EXPECT_EQ(d->Current(), sources.size());
    ExpectFilesWritten(sources);

    std::string again;
    auto whole = Make(sources, &again);
    EXPECT_TRUE(FeedLast(*whole, again));
    EXPECT_EQ(whole->Current(), sources.size());
    // Make reset events_, so these counts belong to the one-chunk decoder alone. Each fed byte is
    // reported once through ChunkDecoded.
    EXPECT_EQ(events_.received, static_cast<int64_t>(again.size()));
    EXPECT_EQ(events_.opened.size(), sources.size());
    // Of all the FileOpened calls, exactly one carries first set.
    EXPECT_EQ(events_.firsts, 1);
    ExpectFilesWritten(sources);
    EXPECT_TRUE(h_.messages->Calls().empty());
}

TEST_P(DecoderTest, LargeFilesPassThroughEveryBlockInOrder) {
    // Several MiB of output: the decoded blocks outnumber the writer's ring.
    std::string big(3 * 1024 * 1024 + 12345, '\0');
    // This is an xorshift sequence. Every third byte comes from it and the others cycle through
    // seven letters, so the data compresses only in part.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (size_t i = 0; i < big.size(); ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        big[i] = static_cast<char>(i % 3 == 0 ? x : 'a' + i % 7);
    }
    const std::vector<Source> sources = {{u"big.bin", big}, {u"small.txt", "after"}};
    std::string body;
    auto d = Make(sources, &body);
    // substr clamps at the body's end, so the last chunk may be shorter than 16384.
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
    // A chunk size of 0 stands for the whole body in one Feed; see step below.
    for (const size_t chunk : {size_t{1}, size_t{100}, size_t{4096}, size_t{16384}, size_t{0}}) {
        std::string body;
        auto d = Make(sources, &body);
        const size_t step = chunk == 0 ? body.size() : chunk;
        for (size_t at = 0; at < body.size(); at += step) {
            ASSERT_TRUE(Feed(*d, std::string_view(body).substr(at, step))) << chunk << " " << at;
        }
        // A failure prints the decoder's Cause next to the chunk size.
        ASSERT_TRUE(d->EndOfInput() && d->Settle()) << chunk << ": " << d->Cause();
        EXPECT_EQ(d->Current(), sources.size()) << chunk;
        EXPECT_TRUE(d->Mismatched().empty()) << chunk;
        // For every chunk size, including one byte, the bytes reported through ChunkDecoded add up
        // to exactly the body.
        EXPECT_EQ(events_.received, static_cast<int64_t>(body.size())) << chunk;
        ExpectFilesWritten(sources);
        EXPECT_TRUE(Temporaries().empty()) << chunk;
    }
    EXPECT_TRUE(h_.messages->Calls().empty());
}

// Each case's result is the code expected both in the box caption and from LastResult. The old
// b.txt written first shows whether a failed run put anything in place.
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
        // XOR with 0x55 changes one byte just past the body's middle, so the stream holding it no
        // longer decodes.
        if (std::string(c.name) == "DamagedStream") body[body.size() / 2 + 12] ^= 0x55;
        // HtmlPage sends only the page, as a server's error reply would. The other cases send the
        // streams followed by their trailer, which is empty for DamagedStream.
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
            // The box shows part of the sent bytes: a substring of them that is shorter than the
            // whole.
            EXPECT_NE(Utf8ToUtf16(sent).find(shown), std::u16string::npos);
            EXPECT_LT(shown.size(), Utf8ToUtf16(sent).size());
        } else {
            // When Feed itself refuses, the box text is the whole refused chunk.
            EXPECT_EQ(calls.back().text, Utf8ToUtf16(sent)) << c.name;
        }
        EXPECT_EQ(d->LastResult(), c.result) << c.name;
        EXPECT_NE(d->Cause().find("BZ_Error " + std::to_string(c.result)), std::string::npos)
            << d->Cause();
        // Nothing counted for a refused chunk, and no byte of it reached a file.
        EXPECT_EQ(events_.received, found ? static_cast<int64_t>(sent.size()) : 0) << c.name;
        // TrailingBytes skips this check: both listed streams come whole before the junk.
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
    // This is the same compression at the same level Make used, so first is the byte length of
    // a.txt's stream at the head of body.
    const size_t first = Bz(a, 1).size();
    // This damages one byte in the middle of a.txt's stream.
    body[first / 2] ^= 0x55;
    bool failed = false;
    // Chunks of 4096 bytes, the last one cut to first - at, so the first transfer carries nothing
    // of b.txt's stream.
    for (size_t at = 0; at < first && !failed; at += 4096) {
        failed = !Feed(*d, std::string_view(body).substr(at, std::min<size_t>(4096, first - at)));
    }
    // Ending input here closes the first transfer. The same decoder then takes the second
    // transfer's bytes.
    if (!failed) failed = !d->EndOfInput();
    if (!failed) failed = !Feed(*d, std::string_view(body).substr(first));
    if (!failed) failed = !(d->EndOfInput() && d->Settle());
    // Which step fails depends on when the damage is found, so only the fact of a failure and its
    // Cause are checked.
    EXPECT_TRUE(failed);
    EXPECT_NE(d->Cause().find("damaged bzip2 stream (BZ_Error -4) where a.txt was expected"),
              std::string::npos)
        << d->Cause();
    EXPECT_EQ(dir_.ReadFile("a.txt"), "old a");
    EXPECT_EQ(dir_.ReadFile("b.txt"), "old b");
    // Even files decoded after the damaged one are not put in place.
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
    // Changing the first character of these listed hashes makes a.txt and c.txt differ from their
    // content, while b.txt still matches.
    entries_[0].hash[0] ^= 1;
    entries_[2].hash[0] ^= 1;
    // A mismatch does not fail the stage. The transfer still succeeds and the names are collected
    // in entry order.
    EXPECT_TRUE(FeedLast(*d, body));
    EXPECT_EQ(d->Mismatched(), (std::vector<UnicodeString>{u"a.txt", u"c.txt"}));
    EXPECT_EQ(dir_.ReadFile("a.txt"), "old alpha");
    EXPECT_EQ(dir_.ReadFile("b.txt"), "beta");
    // c.txt had no old file, and a mismatch leaves none created.
    EXPECT_FALSE(dir_.Exists("c.txt"));
    EXPECT_TRUE(Temporaries().empty());
    const auto calls = h_.messages->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, u"Hashes mismatch!");
    // Only a.txt, the first mismatch, raises a box, with the file name as its caption.
    EXPECT_EQ(calls[0].caption, u"a.txt");
}

TEST_P(DecoderTest, ACutTransferKeepsTheOldFileAndLeavesNoTemporary) {
    dir_.WriteFile("a.txt", "old alpha");
    std::string big(300000, '\0');
    // Bytes that barely compress keep the stream long, so half of it is still in the middle of the
    // file.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 11);
    std::string body;
    auto d = Make({{u"a.txt", big}}, &body);
    ASSERT_TRUE(Feed(*d, std::string_view(body).substr(0, body.size() / 2)));
    // A temporary exists while the file is being decoded.
    EXPECT_FALSE(Temporaries().empty());
    // Abandon removes the temporary and leaves the old file as it was.
    d->Abandon();
    EXPECT_EQ(dir_.ReadFile("a.txt"), "old alpha");
    EXPECT_TRUE(Temporaries().empty());
}

TEST_P(DecoderTest, ALeftoverOfAKilledRunIsReplaced) {
    // This is a partial file under the temporary's name, present before the decoder starts.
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
    // The launcher's name appears twice. Only the first entry, which is also the first file, goes
    // to the ".new" name; the later one is written to the name itself.
    auto d = Make({{u"Launcher", "first"}, {u"x", "x"}, {u"Launcher", "again"}}, &body, options);
    EXPECT_TRUE(FeedLast(*d, body));
    EXPECT_EQ(dir_.ReadFile("Launcher.new"), "first");
    EXPECT_EQ(dir_.ReadFile("Launcher"), "again");
}

TEST_P(DecoderTest, EntriesFoundUpToDateArePassedOver) {
    std::string body;
    auto d = Make({{u"a.txt", "alpha"}, {u"c.txt", "gamma"}}, &body);
    // The size of -1 marks this entry to be passed over, and the body holds no stream for it.
    entries_.insert(entries_.begin() + 1,
                    File(false, false, u"skip.txt", std::string(32, '0'), -1));
    // Begin again with the edited list from index 0, so the decoder walks three entries against
    // the two streams.
    d->Begin(entries_, 0);
    EXPECT_TRUE(FeedLast(*d, body));
    // Current counts the passed-over entry too: 2 sources + 1 = 3.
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
    // Free space is 48 MiB minus what the folder's regular files hold. At the start the 12 bytes
    // of "the old file" leave 50331636, and after the 8 MiB reserve 41943028 bytes can be written,
    // well short of 64 MiB.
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
    // The stream is under 100 KiB, so only its decoded size can fill the disk.
    ASSERT_LT(body.size(), 100u * 1024);
    bool refused = false;
    for (size_t at = 0; at < body.size() && !refused; at += 16384) {
        refused = !Feed(*d, std::string_view(body).substr(at, 16384));
    }
    // Settle is called without EndOfInput, so the check waits for all decoding already queued.
    if (!refused) refused = !d->Settle();
    EXPECT_TRUE(refused);
    // The callback was actually consulted, so the refusal came from the free space count.
    EXPECT_GT(asked, 0);
    EXPECT_NE(d->Cause().find("disk is full"), std::string::npos) << d->Cause();
    EXPECT_EQ(dir_.ReadFile("bomb.dat"), "the old file");
    EXPECT_TRUE(Temporaries().empty());
    const auto calls = h_.messages->Calls();
    ASSERT_EQ(calls.size(), 1u);
    // A full disk raises a single box captioned "Error", not a bzip2 error.
    EXPECT_EQ(calls[0].caption, u"Error");
    EXPECT_NE(calls[0].text.find(u"Not enough free disk space"), std::u16string::npos);
}

// Every case runs with 1 and with 2 threads. The two runs are named for where decoding happens.
INSTANTIATE_TEST_SUITE_P(Threads, DecoderTest, ::testing::Values(1u, 2u), [](const auto& info) {
    return info.param == 1 ? std::string("OnTheTransfersThread") : std::string("OnWorkers");
});

}  // namespace
}  // namespace korv::test
