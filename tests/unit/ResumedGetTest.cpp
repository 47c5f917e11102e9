// A resumable GET's decisions: what it asks for, what each answer does to the
// kept bytes, and what reaches the decoder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Units/ResumedGet.h"
#include "tests/support/TempDir.h"

namespace korv::test {
namespace {

TEST(ContentRangeTest, OnlyAWellFormedByteRangeHasAStart) {
    struct Case {
        const char* value;
        std::optional<int64_t> start;
    };
    const Case cases[] = {
        {"bytes 800-999/1000", 800}, {" bytes 0-9/* ", 0},   {"bytes 5-5/6", 5},
        {"bytes */1000", {}},        {"bytes 9-5/10", {}},   {"bytes 5-10/10", {}},
        {"bytes -5-9/10", {}},       {"items 0-9/10", {}},   {"bytes 5-9", {}},
        {"bytes 5-9/x", {}},         {"bytes 0x5-9/10", {}}, {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ContentRangeStart(c.value), c.start);
    }
}

// A strong ETag, trimmed, is the validator. A weak one falls back to Last-Modified, and without a
// date, or with a control byte inside the ETag, the validator is empty.
TEST(ContentRangeTest, TheValidatorIsAStrongETagElseTheDate) {
    const std::string date = "Wed, 21 Oct 2015 07:28:00 GMT";
    EXPECT_EQ(ValidatorOf({200, {}, "\"abc\"", date}), "\"abc\"");
    EXPECT_EQ(ValidatorOf({200, {}, "W/\"abc\"", date}), date);
    EXPECT_EQ(ValidatorOf({200, {}, " \"abc\" ", {}}), "\"abc\"");
    EXPECT_EQ(ValidatorOf({200, {}, "W/\"abc\"", {}}), "");
    EXPECT_EQ(ValidatorOf({200, {}, std::string("\"a\x01\""), {}}), "");
    EXPECT_EQ(ValidatorOf({200, {}, {}, {}}), "");
}

class ResumedGetTest : public ::testing::Test {
  protected:
    ResumedGetTest() : store_(PathFromUtf8(dir_.Join("partial")), 0, {}) {}

    // Stores body as entry_'s kept bytes under validator. Start must succeed first, and Close
    // finishes the entry before a ResumedGet reads it.
    void Keep(std::string_view body, std::string_view validator = "\"v1\"") {
        ASSERT_TRUE(store_.Start(entry_, validator));
        store_.Append(body.data(), body.size());
        store_.Close();
    }
    std::string Kept() {
        std::string out;
        if (!store_.Find(entry_)) return "<none>";
        store_.Replay(entry_, [&](const char* data, size_t n) {
            out.append(data, n);
            return true;
        });
        return out;
    }
    // Stands in for the decoder: every chunk is collected into fed and accepted by returning true.
    ResumedGet::Feed Into(std::string& fed) {
        return [&fed](const char* data, size_t n) {
            fed.append(data, n);
            return true;
        };
    }

    TempDir dir_;
    KeptDownloads store_;
    File entry_{false, false, u"data\\big.pak", std::string(32, 'a'), 1000};
};

TEST_F(ResumedGetTest, NothingKeptAsksForTheWholeBodyAndKeepsIt) {
    ResumedGet get(store_, entry_);
    std::string fed;
    EXPECT_TRUE(get.Prepare(Into(fed)).empty());
    EXPECT_FALSE(get.Fed());
    EXPECT_EQ(get.Begin({200, {}, "\"v1\"", {}}), ResumedGet::Verdict::Restart);
    get.Write("abc", 3);
    get.End(false);
    EXPECT_EQ(Kept(), "abc");
}

TEST_F(ResumedGetTest, KeptBytesAreReplayedAndTheRestAskedFor) {
    Keep("0123");
    ResumedGet get(store_, entry_);
    std::string fed;
    // The kept bytes reach the feed first. The request then asks from byte 4 on, with If-Range so
    // that a changed file comes back whole.
    EXPECT_EQ(get.Prepare(Into(fed)),
              (std::vector<std::string>{"Range: bytes=4-", "If-Range: \"v1\""}));
    EXPECT_EQ(fed, "0123");
    EXPECT_EQ(get.Replayed(), 4);
    EXPECT_EQ(get.Begin({206, "bytes 4-9/10", "\"v1\"", {}}), ResumedGet::Verdict::Append);
    get.Write("45", 2);
    // Cut again: the next attempt continues from 6.
    get.End(false);
    EXPECT_EQ(Kept(), "012345");

    ResumedGet again(store_, entry_);
    fed.clear();
    EXPECT_EQ(again.Prepare(Into(fed)).front(), "Range: bytes=6-");
    EXPECT_EQ(again.Begin({206, "bytes 6-9/10", "\"v1\"", {}}), ResumedGet::Verdict::Append);
    again.Write("6789", 4);
    // End(true) means the body is complete, so the kept entry is dropped instead of being left for
    // another resume.
    again.End(true);
    EXPECT_EQ(Kept(), "<none>");
}

TEST_F(ResumedGetTest, EachAnswerDecidesWhatBecomesOfTheKeptBytes) {
    struct Case {
        const char* name;
        ResumeHead head;
        ResumedGet::Verdict verdict;
        std::string keptAfter;  // after the body "xy" and a cut
    };
    // A matching 206 appends. A 200 replaces the kept bytes with its body, which is kept only if
    // the answer has a validator. A 416, or a 206 starting elsewhere or without Content-Range,
    // leaves nothing. A 503 or 404 leaves the four bytes alone, and its body is not stored.
    const Case cases[] = {
        {"continues", {206, "bytes 4-9/10", "\"v1\"", {}}, ResumedGet::Verdict::Append, "0123xy"},
        {"ignores Range", {200, {}, "\"v1\"", {}}, ResumedGet::Verdict::Restart, "xy"},
        {"new release", {200, {}, "\"v2\"", {}}, ResumedGet::Verdict::Restart, "xy"},
        {"no validator", {200, {}, {}, {}}, ResumedGet::Verdict::Restart, "<none>"},
        {"past the end", {416, "bytes */4", {}, {}}, ResumedGet::Verdict::Restart, "<none>"},
        {"other start", {206, "bytes 2-9/10", "\"v1\"", {}}, ResumedGet::Verdict::Refuse, "<none>"},
        {"no range", {206, {}, "\"v1\"", {}}, ResumedGet::Verdict::Refuse, "<none>"},
        {"busy", {503, {}, {}, {}}, ResumedGet::Verdict::Restart, "0123"},
        {"missing", {404, {}, {}, {}}, ResumedGet::Verdict::Restart, "0123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Keep("0123");
        ResumedGet get(store_, entry_);
        std::string fed;
        ASSERT_FALSE(get.Prepare(Into(fed)).empty());
        EXPECT_EQ(get.Begin(c.head), c.verdict);
        // A refused answer gets no body, and its message must state the kept length.
        if (c.verdict == ResumedGet::Verdict::Refuse) {
            EXPECT_NE(get.Refusal().find("does not continue the 4 bytes kept"), std::string::npos)
                << get.Refusal();
        } else {
            get.Write("xy", 2);
        }
        get.End(false);
        EXPECT_EQ(Kept(), c.keptAfter);
        store_.Drop(entry_);
    }
}

TEST_F(ResumedGetTest, KeptBytesTheDecoderRefusesAreDroppedAndNotAskedAfter) {
    Keep("garbage");
    ResumedGet get(store_, entry_);
    // A decoder that rejects the replay makes Prepare drop the kept bytes and ask for the whole
    // body, while Fed still reports that the decoder got bytes.
    EXPECT_TRUE(get.Prepare([](const char*, size_t) { return false; }).empty());
    EXPECT_TRUE(get.Fed());
    EXPECT_EQ(Kept(), "<none>");
}

}  // namespace
}  // namespace korv::test
