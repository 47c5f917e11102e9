// The benchmarks' first-paint hook: it waits for every window's first paint,
// reports once, and only when the environment asks for it.
#include <QWidget>
#include <optional>
#include <string>

#include "platform/gui/FirstPaint.h"
#include "tests/gui/platform/GuiTestSupport.h"
#include "tests/support/ScopedEnv.h"

namespace korv::test {
namespace {

TEST(FirstPaint, ReportsOnceAfterTheLastWindowsFirstPaint) {
    QWidget backdrop;
    QWidget foreground;
    for (QWidget* w : {&backdrop, &foreground}) {
        w->setWindowFlags(Qt::FramelessWindowHint);
        w->resize(200, 150);
    }
    int reports = 0;
    long long reported = -1;
    // Only the number of reports, and that the reported milliseconds are not negative, are
    // checked.
    const auto start = std::chrono::steady_clock::now();
    gui::ExitAfterFirstPaint(start, {&backdrop, &foreground}, [&](long long ms) {
        ++reports;
        reported = ms;
    });

    backdrop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
    // The backdrop is painted and its events are served, yet the hook must still wait for the
    // foreground.
    backdrop.repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, 0) << "one window of two has been painted";

    foreground.show();
    // Showing the foreground brings its first paint, which should produce exactly one report.
    ASSERT_TRUE(PumpUntil([&] { return reports > 0; }));
    EXPECT_EQ(reports, 1);
    EXPECT_GE(reported, 0);

    backdrop.repaint();
    foreground.repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, 1) << "later paints report nothing";
}

// Only the exact string 1 requests the exit. 11 shows that a prefix match is not enough, and an
// empty or unset variable does not request it either.
TEST(FirstPaint, AskedForOnlyByTheValueOne) {
    const struct {
        std::optional<std::string> value;
        bool requested;
    } cases[] = {
        {std::nullopt, false}, {"1", true},    {"0", false},
        {"", false},           {"yes", false}, {"11", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        ScopedEnv env("KORV_EXIT_AFTER_FIRST_PAINT", c.value);
        EXPECT_EQ(ExitAfterFirstPaintRequested(), c.requested);
    }
}

}  // namespace
}  // namespace korv::test
