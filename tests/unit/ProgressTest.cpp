// Amount and speed texts, and how the job's channel reaches the controls.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "Units/Progress.h"
#include "platform/Exception.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"
#include "tests/support/fakes/FakeControls.h"

namespace korv::test {
namespace {

// Shared with the German-locale test, so one table shows the texts do not follow the locale's
// decimal point. Each value picks its unit on its own: whole MB up to 10^9 bytes, and GB with one
// decimal only above it. For example, 1,260,000,000 of 3,400,000,000 shows both in GB, and
// 1260/3400 = 37.06% shows as 37%. A percent above 100 is kept as it is.
void ExpectAmountTexts() {
    const struct {
        int64_t received, total;
        const char16_t* text;
    } cases[] = {
        {52'300'000, 734'000'000, u"52 MB of 734 MB (7%)"},
        {1'260'000'000, 3'400'000'000, u"1.3 GB of 3.4 GB (37%)"},
        {950'000'000, 1'500'000'000, u"950 MB of 1.5 GB (63%)"},
        {1'000'000'000, 2'000'000'000, u"1000 MB of 2.0 GB (50%)"},
        {1'000'000'001, 2'000'000'000, u"1.0 GB of 2.0 GB (50%)"},
        {0, 999'999'999, u"0 MB of 1000 MB (0%)"},
        {3'000'000, 1'000'000, u"3 MB of 1 MB (300%)"},
        // Nothing planned: shown complete instead of dividing by zero.
        {0, 0, u"0 MB of 0 MB (100%)"},
        {500, 0, u"0 MB of 0 MB (100%)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatAmount(c.received, c.total), c.text) << c.received << "/" << c.total;
    }
}

// Speeds are B/s below 1000, whole KB/s below 1,000,000, and MB/s with one decimal from there. The
// unit is picked before rounding, so 999.6 becomes 1000 B/s and 999,999 becomes 1000 KB/s, not the
// next unit.
void ExpectSpeedTexts() {
    const struct {
        double rate;
        const char16_t* text;
    } cases[] = {
        {0, u"0 B/s"},
        {999.4, u"999 B/s"},
        // Exact halves round to even, as printf rounds them.
        {500.5, u"500 B/s"},
        {501.5, u"502 B/s"},
        {999.6, u"1000 B/s"},
        {1000, u"1 KB/s"},
        {999'999, u"1000 KB/s"},
        {1'000'000, u"1.0 MB/s"},
        {24'560'000, u"24.6 MB/s"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatSpeed(c.rate), c.text) << c.rate;
    // For NaN only the unit is checked, since the digits printed for NaN are not pinned down.
    EXPECT_NE(FormatSpeed(std::nan("")).find(u"MB/s"), std::u16string::npos);
}

TEST(FormatAmount, DecimalUnitsAndPercent) {
    ExpectAmountTexts();
}

TEST(FormatSpeed, Thresholds) {
    ExpectSpeedTexts();
}

// The desktop's locale taken as a Qt program takes it, setlocale(LC_ALL, "")
// with LC_ALL in the environment: German, whose decimal separator is ",". The
// machine may have only the C locales, so it is built into a temporary LOCPATH.
class GermanLocaleTest : public ::testing::Test {
  protected:
    // The German locale is compiled with localedef into this test's temporary folder. If localedef
    // is missing or fails, the test is skipped rather than failed. LOCPATH and LC_ALL go through
    // Keep so TearDown can undo them. The two asserts prove the locale truly took effect, with a
    // comma separator, before any text is checked.
    void SetUp() override {
        try {
            const ProcessResult built =
                RunProcess({"localedef", "-i", "de_DE", "-f", "UTF-8", dir_.Join("de_DE.UTF-8")});
            if (built.exitCode != 0) GTEST_SKIP() << "localedef failed: " << built.out << built.err;
        } catch (const std::runtime_error& e) {
            GTEST_SKIP() << "localedef is missing: " << e.what();
        }
        Keep("LOCPATH", dir_.Path());
        Keep("LC_ALL", "de_DE.UTF-8");
        ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr);
        ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    }
    // The C library locale is reset first. Then each saved variable is put back, or removed if it
    // did not exist before, so later tests in the same process see the original environment.
    void TearDown() override {
        std::setlocale(LC_ALL, "C");
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

  private:
    // Saves the variable's earlier value, or none when it was unset, before overwriting it.
    // TearDown then knows whether to restore or remove it.
    void Keep(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    TempDir dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(GermanLocaleTest, NumbersKeepTheirDot) {
    ExpectAmountTexts();
    ExpectSpeedTexts();

    // The manifest's own amount text, while it arrives.
    JobHarness h;
    TDownloaderThread job(h.Settings("http://127.0.0.1:1/"), true, h.taskbar, h.storedTimestamp);
    job.SetTotalMax(2'540'000);
    std::string body(1'260'000, 'x');
    // One call feeds 1,260,000 of 2,540,000 bytes and must report the whole size as consumed. The
    // caption then reads 1.3 MB of 2.5 MB with a dot under the German locale, with no percent.
    ASSERT_EQ(TDownloaderThread::ManifestWriteCallback(body.data(), 1, body.size(), &job),
              body.size());
    EXPECT_EQ(h.amount.Caption(), u"1.3 MB of 2.5 MB");
}

// Each test gets a fresh harness. The fake taskbar reaches the job only where a test assigns it to
// h.taskbar before building the job.
class ChannelTest : public ::testing::Test {
  protected:
    JobHarness h;
    FakeTaskbar taskbar;
};

// The setters only store values, and ApplyChannel pushes them to the controls, each bar taking its
// position before its maximum. The taskbar receives the total bar's maximum as it stood when the
// position was applied, 10 rather than 500, so it sees (7, 10).
TEST_F(ChannelTest, PositionBeforeMaximumAndTaskbarSeesOldMaximum) {
    h.taskbar = &taskbar;
    TDownloaderThread job(h.Settings("http://127.0.0.1:1/"), true, h.taskbar, h.storedTimestamp);
    h.totalBar.max = 10;
    job.SetTotalMax(500);
    job.SetTotalPosition(7);
    job.SetFileMax(40);
    job.SetFilePosition(3);
    job.ApplyChannel();
    EXPECT_EQ(h.fileBar.log, (std::vector<std::string>{"pos=3", "max=40"}));
    EXPECT_EQ(h.totalBar.log, (std::vector<std::string>{"pos=7", "max=500"}));
    ASSERT_EQ(taskbar.values.size(), 1u);
    EXPECT_EQ(taskbar.values[0], (std::pair<uint64_t, uint64_t>{7, 10}));

    // Unchanged values are not applied again.
    h.totalBar.log.clear();
    job.ApplyChannel();
    EXPECT_TRUE(h.totalBar.log.empty());
}

// The caption is built when ApplyChannel runs, from the harness's current text list. Replacing
// h.texts between calls therefore changes the next caption's language, and index -4 yields the
// list's text followed by the file name.
TEST_F(ChannelTest, StatusComposedFromTheTextsAtApplyTime) {
    TDownloaderThread job(h.Settings("http://127.0.0.1:1/"), true, h.taskbar, h.storedTimestamp);
    job.SetStatus(-4, u"data\\a.pak");
    job.ApplyChannel();
    EXPECT_EQ(h.status.Tag(), -4);
    EXPECT_EQ(h.status.Caption(), u"Downloading data\\a.pak");

    h.texts = SecondStatusTexts();
    job.SetStatus(-4, u"x.bin");
    job.ApplyChannel();
    EXPECT_EQ(h.status.Caption(), u"\u062a\u062d\u0645\u064a\u0644 x.bin");

    // A given text replaces the list's, whatever the language.
    job.SetStatusText(3, u"Could not update files");
    job.ApplyChannel();
    EXPECT_EQ(h.status.Tag(), 3);
    EXPECT_EQ(h.status.Caption(), u"Could not update files");

    // Emptying keeps the index.
    job.ClearStatusText();
    job.ApplyChannel();
    EXPECT_EQ(h.status.Tag(), 3);
    EXPECT_EQ(h.status.Caption(), u"");
}

// The list has only five texts, so row 7 does not exist. The lookup happens at apply time, which
// is why ApplyChannel, not SetStatus, throws EStringListError.
TEST_F(ChannelTest, MissingStatusRowRaisesListError) {
    h.texts.resize(5);
    TDownloaderThread job(h.Settings("http://127.0.0.1:1/"), true, h.taskbar, h.storedTimestamp);
    job.SetStatus(7);
    EXPECT_THROW(job.ApplyChannel(), EStringListError);
}

// Utf8ToText keeps at most 8191 UTF-16 units. A 9000-byte path is cut to 8191, and one warning
// carries the whole uncut path. TextToUtf8's limit lies below 4096 bytes and it cuts only between
// characters. So of 2,100 two-byte letters (4,200 bytes), 2,047 letters, or 4,094 bytes, are kept,
// with one warning.
TEST(BoundedConversions, CutAndWarn) {
    JobHarness h;
    const std::string shortPath = "data\\\xc3\xa4.txt";
    EXPECT_EQ(TDownloaderThread::Utf8ToText(shortPath), u"data\\\u00e4.txt");
    EXPECT_TRUE(h.messages->Calls().empty());

    const std::string longPath(9000, 'a');
    const auto text = TDownloaderThread::Utf8ToText(longPath);
    EXPECT_EQ(text.size(), 8191u);
    auto calls = h.messages->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].caption, u"Warning");
    EXPECT_EQ(calls[0].text, u"Too long: \"" + std::u16string(9000, u'a') + u"\"");

    h.messages->Clear();
    // 2,000 two-byte letters = 4,000 bytes fit; 2,100 do not and are cut at a
    // character boundary.
    EXPECT_EQ(TDownloaderThread::TextToUtf8(std::u16string(2000, u'\u00e4')).size(), 4000u);
    EXPECT_TRUE(h.messages->Calls().empty());
    const std::string cut = TDownloaderThread::TextToUtf8(std::u16string(2100, u'\u00e4'));
    EXPECT_EQ(cut.size(), 4094u);
    EXPECT_EQ(Utf8ToUtf16(cut), std::u16string(2047, u'\u00e4'));
    EXPECT_EQ(h.messages->Calls().size(), 1u);
}

// A path leaves the folder when it is absolute, names a drive, or has a .. component, with either
// slash as separator. Two dots inside a name such as a..b, or a leading .\\, do not count.
TEST(Paths, LeavingTheFolder) {
    const struct {
        const char16_t* path;
        bool leaves;
    } cases[] = {
        {u"a.txt", false},    {u"data\\ui\\a.pak", false}, {u"a..b", false},
        {u"..\\x.dll", true}, {u"a/../../x", true},        {u"a\\..", true},
        {u"C:\\x.dll", true}, {u"\\x.dll", true},          {u"/x", true},
        {u"..", true},        {u"x/..\\y", true},          {u".\\x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathLeavesFolder(c.path), c.leaves) << Utf16ToUtf8(c.path);
    }
}

// Invalid UTF-8 becomes U+FFFD: a stray byte gives one replacement between its neighbours, and a
// lone lead byte at the end gives one too. FixPath turns backslashes into forward slashes.
TEST(Utf8, RoundTripAndInvalidBytes) {
    const std::string text = "a\xc3\xa4\xe6\x96\x87\xf0\x9f\x98\x80";
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);
    // The literal is split in two because "\xffb" would read b as a third hex digit of the escape.
    EXPECT_EQ(Utf8ToUtf16("a\xff"
                          "b"),
              u"a\uFFFDb");
    EXPECT_EQ(Utf8ToUtf16("\xc3"), u"\uFFFD");
    EXPECT_EQ(FixPath(u"data\\ui\\a.pak"), "data/ui/a.pak");
}

}  // namespace
}  // namespace korv::test
