// Message boxes as Qt boxes: modal on the UI thread, non-modal for a waiting
// worker, and the exception display.
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/gui/GuiMessageSink.h"
#include "platform/gui/QtText.h"
#include "tests/gui/platform/GuiTestSupport.h"
#include "tests/support/LambdaThread.h"

namespace korv::test {
namespace {

// A copy of what a box showed, taken before Ok is pressed, so the checks never touch a box that
// may already be gone.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool modal = false;
    QMessageBox::StandardButtons buttons;
    Qt::TextFormat format = Qt::AutoText;
};

SeenBox Look(QMessageBox* box) {
    return {box->windowTitle(),     box->text(),      box->icon(), box->isModal(),
            box->standardButtons(), box->textFormat()};
}

void PressOk(QMessageBox* box) {
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
}

// Answers the first box that opens while the UI thread is busy elsewhere (in a
// modal loop, in WaitFor).
class BoxAnswerer {
  public:
    // Polls every 10 ms. The timer fires only while some event loop runs, such as the modal box's
    // own or WaitFor's, so it answers while Show or WaitFor blocks the test. It stops after the
    // first box and reads that box before pressing Ok.
    BoxAnswerer() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (QMessageBox* box = OpenMessageBox()) {
                seen = Look(box);
                answered = true;
                timer_.stop();
                PressOk(box);
            }
        });
        timer_.start(10);
    }
    SeenBox seen;
    bool answered = false;

  private:
    QTimer timer_;
};

class GuiMessageSinkTest : public GuiTest {
  protected:
    // ShowException captions its box with this display name; the destructor clears it so later
    // tests see none.
    GuiMessageSinkTest() { QApplication::setApplicationDisplayName("Korvessa Online"); }
    ~GuiMessageSinkTest() override { QApplication::setApplicationDisplayName(QString()); }
    gui::GuiMessageSink sink_;
};

TEST_F(GuiMessageSinkTest, OnTheUiThreadAModalBoxWithTheFlagsIcon) {
    // Cyrillic, a line break and a character outside the Basic Multilingual Plane, which UTF-16
    // stores as a surrogate pair, check that the text reaches Qt unchanged.
    const char16_t kText[] = u"Обновление завершено.\nStart the game? \U0001F3AE";
    struct Case {
        unsigned flags;
        QMessageBox::Icon icon;
    };
    const Case cases[] = {
        {MB_ICONERROR, QMessageBox::Critical},
        {MB_ICONWARNING, QMessageBox::Warning},
        {MB_ICONINFORMATION, QMessageBox::Information},
        {MB_OK, QMessageBox::NoIcon},
        {0x1000u | MB_ICONINFORMATION, QMessageBox::Information},  // with a modality bit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        BoxAnswerer answerer;
        // Show returns only once the box is answered, so answerer.answered is already set when it
        // is checked.
        EXPECT_EQ(sink_.Show(kText, u"Korvessa", c.flags), IDOK);
        ASSERT_TRUE(answerer.answered);
        EXPECT_EQ(answerer.seen.icon, c.icon);
        EXPECT_EQ(answerer.seen.title, "Korvessa");
        EXPECT_EQ(answerer.seen.text, QString::fromUtf16(kText));
        EXPECT_TRUE(answerer.seen.modal);
        EXPECT_EQ(answerer.seen.buttons, QMessageBox::Ok);
        EXPECT_EQ(answerer.seen.format, Qt::PlainText);
    }
}

TEST_F(GuiMessageSinkTest, ExceptionDisplayIsAnErrorBoxCaptionedWithTheApplicationsName) {
    BoxAnswerer answerer;
    // No caption is passed; the title comes from the application's display name set by the
    // fixture.
    sink_.ShowException(u"Cannot open file \"game.exe\". Permission denied");
    ASSERT_TRUE(answerer.answered);
    EXPECT_EQ(answerer.seen.icon, QMessageBox::Critical);
    EXPECT_EQ(answerer.seen.title, "Korvessa Online");
    EXPECT_EQ(answerer.seen.text, "Cannot open file \"game.exe\". Permission denied");
}

TEST_F(GuiMessageSinkTest, AWorkerWaitsOnANonModalBoxWhileTheUiThreadKeepsWorking) {
    std::atomic<int> result{-1};
    std::thread worker([&] {
        result = sink_.Show(u"<html><b>502</b> Bad Gateway</html>", u"Korvessa", MB_ICONWARNING);
    });
    QMessageBox* box = nullptr;
    // Show blocks the worker, so the UI thread polls for the box while serving events.
    ASSERT_TRUE(PumpUntil([&] { return (box = OpenMessageBox()) != nullptr; }));
    const SeenBox seen = Look(box);
    EXPECT_FALSE(seen.modal);
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(seen.title, "Korvessa");
    EXPECT_EQ(seen.text, "<html><b>502</b> Bad Gateway</html>");
    EXPECT_EQ(seen.format, Qt::PlainText) << "a server's page drawn as markup";

    // Other events go on while the worker waits.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(5);
    EXPECT_TRUE(PumpUntil([&] { return ticks >= 5; }));
    // Five ticks with the result still at -1 show the worker stays blocked while the UI thread
    // serves other events.
    EXPECT_EQ(result, -1);

    // QPointer becomes null once the box is destroyed, which the last check waits for.
    QPointer<QMessageBox> watched(box);
    PressOk(box);
    worker.join();
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(PumpUntil([&] { return watched.isNull(); })) << "the box is never freed";
}

TEST_F(GuiMessageSinkTest, AWorkersBoxDestroyedUnansweredReleasesTheWorker) {
    std::atomic<int> result{-1};
    std::thread worker([&] { result = sink_.Show(u"text", u"caption", MB_OK); });
    QMessageBox* box = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (box = OpenMessageBox()) != nullptr; }));
    delete box;
    worker.join();
    // Deleting the unanswered box gives 0 rather than IDOK, and the join shows the worker is not
    // left waiting.
    EXPECT_EQ(result, 0);
}

TEST_F(GuiMessageSinkTest, AWorkersExceptionIsShownWhileTheUiThreadWaitsForIt) {
    // Installs a GUI sink as the process-wide sink so the exception thrown in the thread body is
    // shown through it.
    const auto previous = SetMessageSink(std::make_shared<gui::GuiMessageSink>());
    BoxAnswerer answerer;
    LambdaThread t([](LambdaThread&) { throw std::runtime_error("Connection reset by peer"); });
    t.Start();
    t.WaitFor();  // the box needs the event loop while the UI thread waits here
    // The previous sink is put back before any ASSERT, since an ASSERT would return early and
    // leave this one installed.
    SetMessageSink(previous);
    ASSERT_TRUE(answerer.answered);
    EXPECT_EQ(answerer.seen.icon, QMessageBox::Critical);
    EXPECT_EQ(answerer.seen.title, "Korvessa Online");
    EXPECT_EQ(answerer.seen.text, "Connection reset by peer");
    // A box raised for a worker is non-modal even while the UI thread waits in WaitFor.
    EXPECT_FALSE(answerer.seen.modal);
}

}  // namespace
}  // namespace korv::test
