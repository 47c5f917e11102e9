// The stream decoder's cases that use POSIX's own means: a file size limit,
// links, modes, FIFOs and the errno a folder in a file's place gives.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "tests/unit/DecoderFixture.h"

namespace korv::test {
namespace {

class DecoderPosixTest : public DecoderTest {};

TEST_P(DecoderPosixTest, WriteFailureInTheMiddleOfAFileKeepsTheOldFile) {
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

TEST_P(DecoderPosixTest, ReplacesFilesAndLinksInsteadOfWritingThroughThem) {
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

TEST_P(DecoderPosixTest, FilesThatCannotBePutInPlace) {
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

TEST_P(DecoderPosixTest, AFifoAtAnEntryPathIsReplacedNotWaitedOn) {
    ASSERT_EQ(::mkfifo(dir_.Join("a.txt").c_str(), 0644), 0);
    std::string body;
    auto d = Make({{u"a.txt", "alpha"}}, &body);
    EXPECT_TRUE(FeedLast(*d, body));
    EXPECT_EQ(dir_.ReadFile("a.txt"), "alpha");
}

INSTANTIATE_TEST_SUITE_P(Threads, DecoderPosixTest, ::testing::Values(1u, 2u),
                         [](const auto& info) {
                             return info.param == 1 ? std::string("OnTheTransfersThread")
                                                    : std::string("OnWorkers");
                         });

}  // namespace
}  // namespace korv::test
