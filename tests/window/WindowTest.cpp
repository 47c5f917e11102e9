// The launcher window built from the launcher's own embedded skin, with a
// settings block of the test's, against a local update server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "components/ALProgressBar.h"
#include "components/ImgBtn.h"
#include "components/Label.h"
#include "config/Settings.h"
#include "platform/Dialogs.h"
#include "platform/ResourceArchive.h"
#include "platform/gui/QtPicture.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/ServerTree.h"
#include "tests/support/TempDir.h"
#include "tests/support/fakes/FakeControls.h"
#include "window/MainWnd.h"

namespace korv::test {
namespace {

// The launcher's resources with a settings block pointing at address.
// An empty shortcut name writes no desktop entry.
ResourceArchive LauncherArchive(const std::string& address, const std::u16string& gameExe,
                                const std::u16string& fontRow = u"Candara|Candara",
                                const std::u16string& shortcutName = u"") {
    auto writer = ResourceArchiveWriter::Load(KORV_LAUNCHER);
    SettingsRecords records;
    records.address = Utf8ToUtf16(address);
    records.shortcutName = shortcutName;
    records.noShortcut = shortcutName.empty() ? u"1" : u"0";
    records.backup = u"0";
    records.gameExe = gameExe;
    writer.Set(RT_RCDATA, kSettingsResource, EncodeSettingsBlock(records));
    writer.SetString(0, fontRow);
    return ResourceArchive::FromBytes(writer.Serialize(0));
}

struct Recorded {
    std::vector<std::string> started;
    std::vector<QString> opened;
    std::vector<int> exits;
};

class WindowTest : public ::testing::Test {
  protected:
    void Open(const std::string& address, const std::u16string& gameExe = u"bin\\my game",
              const std::u16string& shortcutName = u"") {
        archive_ = LauncherArchive(address, gameExe, u"Candara|Candara", shortcutName);
        Configure();
        MainForm = new TMainForm(nullptr, env_);
        MainForm->FormCreate();
        MainFormFG = new TMainForm(MainForm);
        MainFormFG->FormCreate();
        MainForm->show();
        MainFormFG->show();
    }

    void Configure() {
        WindowEnvironment& env = *env_;
        env = WindowEnvironment{};
        env.archive = &archive_;
        env.folder = folder_;
        env.openUrl = [this](const QString& url) { recorded_.opened.push_back(url); };
        env.startGame = [this](const std::string& path, std::string&) {
            recorded_.started.push_back(path);
            return true;
        };
        env.exitProcess = [this](int code) { recorded_.exits.push_back(code); };
        env.makeTaskbar = [] { return std::unique_ptr<ITaskbar>(); };
        env.jobEnvironment = [this] {
            JobEnvironment job;
            job.folder = folder_;
            job.launcherName = u"korvessa-launcher";
            job.causeToStandardError = false;
            return job;
        };
    }

    // Serves the job's calls until the job has ended (its end enables Start).
    bool WaitForJob() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            // The button alone could be a call the previous job left queued;
            // the job's thread having ended is its own word.
            const TDownloaderThread* job = MainFormFG->Job();
            if (MainFormFG->StartBtn->Enabled() && job && job->Finished()) {
                QApplication::processEvents(QEventLoop::AllEvents, 20);
                return true;
            }
        }
        ADD_FAILURE() << "the job did not end; status: "
                      << Utf16ToUtf8(MainFormFG->lblStatus->Caption())
                      << ", boxes: " << messages_->Calls().size() << " "
                      << (messages_->Calls().empty() ? ""
                                                     : Utf16ToUtf8(messages_->Calls()[0].text));
        return false;
    }

    void TearDown() override {
        delete MainForm;  // the foreground goes with it
    }

    TempDir client_;
    std::string folder_ = client_.Path() + "/";  // the launcher's folder
    std::shared_ptr<WindowEnvironment> env_ = std::make_shared<WindowEnvironment>();
    FaultServer server_;
    ResourceArchive archive_;
    Recorded recorded_;
    std::shared_ptr<RecordingMessageSink> messages_ = std::make_shared<RecordingMessageSink>();
    std::shared_ptr<MessageSink> previous_ = SetMessageSink(messages_);
};

TEST_F(WindowTest, TwoWindowsFromOneFormAndTheForegroundCutToItsControls) {
    server_.SetHandler(TreeHandler(BuildTree({{"a.txt", "a"}}, "10")));
    Open(server_.BaseUrl());
    ASSERT_TRUE(WaitForJob());
    // The backdrop: the background's size, no controls.
    EXPECT_EQ(MainForm->size(), MainForm->BackdropImage().size());
    EXPECT_EQ(MainForm->StartBtn, nullptr);
    // The foreground: its controls' rectangles, not the space between them.
    const QRegion mask = MainFormFG->mask();
    const TMainForm& fg = *MainFormFG;
    EXPECT_TRUE(mask.contains(fg.StartBtn->geometry().center()));
    EXPECT_TRUE(mask.contains(fg.total_progress->geometry().center()));
    EXPECT_TRUE(mask.contains(fg.lblStatus->geometry().center()));
    EXPECT_TRUE(mask.contains(fg.Panel1->geometry().topLeft() + QPoint(5, 5)));  // hidden, still in
    EXPECT_FALSE(mask.contains(QPoint(3, 590)));
    EXPECT_FALSE(mask.contains(fg.file_progress->geometry().center()));  // hidden
    // A button picture's fully transparent pixels are cut out of the shape, as
    // the picture stood when the window was shaped (Start still disabled).
    int cut = 0;
    for (TImgBtn* button : {fg.CloseBtn, fg.MinBtn, fg.WebsiteBtn, fg.StartBtn}) {
        const QImage shown =
            button == fg.StartBtn ? gui::ToQImage(button->Core().DisPict) : button->Picture();
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const bool clear = qAlpha(shown.pixel(x, y)) == 0;
                cut += clear ? 1 : 0;
                ASSERT_EQ(mask.contains(button->pos() + QPoint(x, y)), !clear)
                    << button->objectName().toStdString() << " " << x << "," << y;
            }
        }
    }
    EXPECT_GT(cut, 0);  // the skin's round buttons have see-through corners
    // Drag areas: the bar and the three labels, never a button.
    EXPECT_TRUE(fg.HitDragArea(fg.lblStatus->geometry().center()));
    EXPECT_TRUE(fg.HitDragArea(fg.total_progress->geometry().center()));
    EXPECT_FALSE(fg.HitDragArea(fg.StartBtn->geometry().center()));
    EXPECT_FALSE(fg.HitDragArea(fg.Panel1->geometry().topLeft() + QPoint(5, 5)));
    // The job ran in the client folder and said so.
    EXPECT_EQ(fg.Job()->Outcome(), JobOutcome::MayStart);
    EXPECT_EQ(fg.lblStatus->Caption(), u"You may start the game");
    EXPECT_EQ(client_.ReadFile("a.txt"), "a");
    EXPECT_TRUE(fg.FullCheckBtn->Enabled());
}

TEST_F(WindowTest, ALanguageSwitchKeepsTheFileInTheStatus) {
    server_.SetHandler(TreeHandler(BuildTree({{"bin\\my game", "#!/bin/sh\n"}}, "10")));
    Open(server_.BaseUrl());
    ASSERT_TRUE(WaitForJob());
    TMainForm& fg = *MainFormFG;
    fg.lblStatus->SetTag(-4);
    fg.lblStatus->SetCaption(u"Downloading data\\ui\\main.pak");
    const QImage englishStart = fg.StartBtn->Picture();
    fg.secondlangBtnClick();
    EXPECT_EQ(fg.Language(), 100);
    EXPECT_EQ(fg.lblStatus->Caption(), u"\u062a\u062d\u0645\u064a\u0644 data\\ui\\main.pak");
    EXPECT_NE(fg.StartBtn->Picture(), englishStart);
    fg.secondlangBtnClick();  // the language in effect: nothing changes
    EXPECT_EQ(fg.Language(), 100);
    fg.engBtnClick();
    EXPECT_EQ(fg.lblStatus->Caption(), u"Downloading data\\ui\\main.pak");
    EXPECT_EQ(fg.StartBtn->Picture(), englishStart);
    // Index 0: captions stay, pictures still change.
    fg.lblStatus->SetTag(0);
    fg.lblStatus->SetCaption(u"kept");
    fg.secondlangBtnClick();
    EXPECT_EQ(fg.lblStatus->Caption(), u"kept");
    EXPECT_NE(fg.StartBtn->Picture(), englishStart);
}

TEST_F(WindowTest, StartRunsTheGameByItsPathAndClosesTheLauncher) {
    server_.SetHandler(TreeHandler(BuildTree({{"bin\\my game", "#!/bin/sh\n"}}, "10")));
    Open(server_.BaseUrl(), u"bin\\my game");
    ASSERT_TRUE(WaitForJob());
    MainFormFG->StartBtnClick();
    ASSERT_EQ(recorded_.started.size(), 1u);
    EXPECT_EQ(recorded_.started[0], client_.Path() + "/bin/my game");
    EXPECT_FALSE(MainForm->isVisible());
}

TEST_F(WindowTest, AGamePathNamingTheLauncherItselfStartsNothing) {
    server_.SetHandler(TreeHandler(BuildTree({{"bin\\my game", "#!/bin/sh\n"}}, "10")));
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    ASSERT_EQ(::symlink(self, client_.Join("launcher").c_str()), 0);
    Open(server_.BaseUrl(), u"launcher");
    ASSERT_TRUE(WaitForJob());
    MainFormFG->StartBtnClick();
    EXPECT_TRUE(recorded_.started.empty());
    EXPECT_FALSE(MainForm->isVisible());
}

TEST_F(WindowTest, AGameThatCannotStartIsReportedAndTheLauncherStays) {
    server_.SetHandler(TreeHandler(BuildTree({{"bin\\my game", "#!/bin/sh\n"}}, "10")));
    Open(server_.BaseUrl(), u"missing game");
    env_->startGame = {};  // the real start: the file is missing
    ASSERT_TRUE(WaitForJob());
    MainFormFG->StartBtnClick();
    const auto calls = messages_->Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_NE(calls.back().text.find(u"missing game"), std::u16string::npos);
    EXPECT_NE(calls.back().text.find(u"No such file or directory"), std::u16string::npos);
    EXPECT_TRUE(MainForm->isVisible());
}

TEST_F(WindowTest, ButtonsCloseMinimiseOpenTheSiteAndRunAFullCheck) {
    server_.SetHandler(TreeHandler(BuildTree({{"a.txt", "a"}}, "10")));
    Open(server_.BaseUrl());
    ASSERT_TRUE(WaitForJob());
    MainFormFG->CloseBtnClick();
    EXPECT_EQ(recorded_.exits, std::vector<int>{0});
    MainFormFG->WebsiteBtnClick();
    EXPECT_EQ(recorded_.opened,
              std::vector<QString>{QString::fromUtf8(std::string(WebsiteAddress()))});
    // A full check: a new job, buttons off until it ends, the damage repaired.
    client_.WriteFile("a.txt", "damaged");
    MainFormFG->FullCheckBtnClick();
    ASSERT_NE(MainFormFG->Job(), nullptr);
    EXPECT_TRUE(MainFormFG->Job()->Options().fullCheck);
    EXPECT_FALSE(MainFormFG->Job()->Options().backup);
    EXPECT_FALSE(MainFormFG->StartBtn->Enabled());
    ASSERT_TRUE(WaitForJob());
    EXPECT_EQ(client_.ReadFile("a.txt"), "a");
}

TEST_F(WindowTest, DraggingALabelMovesBothWindowsAButtonDoesNot) {
    server_.SetHandler(TreeHandler(BuildTree({{"bin\\my game", "#!/bin/sh\n"}}, "10")));
    Open(server_.BaseUrl());
    ASSERT_TRUE(WaitForJob());
    TMainForm& fg = *MainFormFG;
    const QPoint start = MainForm->pos();
    const QPoint grip = fg.lblStatus->geometry().center();
    QTest::mousePress(&fg, Qt::LeftButton, {}, grip);
    QTest::mouseMove(&fg, grip + QPoint(30, 20));
    QTest::mouseRelease(&fg, Qt::LeftButton, {}, grip + QPoint(30, 20));
    QApplication::processEvents();
    EXPECT_NE(fg.pos(), start);
    EXPECT_EQ(MainForm->pos(), fg.pos());
    // The backdrop carries the foreground along.
    MainForm->move(MainForm->pos() + QPoint(-50, 10));
    QApplication::processEvents();
    EXPECT_EQ(fg.pos(), MainForm->pos());
}

// The folder as the system names it reaches the job and the game's start; a
// desktop entry, which is UTF-8 text, is written only for a folder named so.
TEST_F(WindowTest, AFolderNamedWithBackslashOrOtherBytesIsKeptAsItIs) {
    TempDir home("korv-home-");
    std::filesystem::create_directory(home.Join("Desktop"));
    const ScopedEnv homeEnv("HOME", home.Path());
    const ScopedEnv configEnv("XDG_CONFIG_HOME", std::nullopt);
    const ScopedEnv dataEnv("XDG_DATA_HOME", std::nullopt);
    const struct {
        const char* name;
        bool desktopEntry;
    } cases[] = {{"a\\b", true}, {"x\xC4y", false}};
    server_.SetHandler(TreeHandler(BuildTree({{"bin\\my game", "#!/bin/sh\n"}}, "10")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(home.Join("Desktop"));
        std::filesystem::remove_all(home.Join(".local"));
        std::filesystem::create_directory(home.Join("Desktop"));
        folder_ = client_.Join(c.name) + "/";
        std::filesystem::create_directory(folder_);
        recorded_.started.clear();
        Open(server_.BaseUrl(), u"bin\\my game", u"Korvessa");
        ASSERT_TRUE(WaitForJob());
        EXPECT_TRUE(std::filesystem::exists(folder_ + "bin/my game"));
        MainFormFG->StartBtnClick();
        ASSERT_EQ(recorded_.started.size(), 1u);
        EXPECT_EQ(recorded_.started[0], folder_ + "bin/my game");
        EXPECT_EQ(!std::filesystem::is_empty(home.Join("Desktop")), c.desktopEntry);
        EXPECT_EQ(std::filesystem::exists(home.Join(".local/share/applications")), c.desktopEntry);
        delete MainForm;
    }
    // Nothing was made beside the two folders.
    std::set<std::string> made;
    for (const auto& e : std::filesystem::directory_iterator(client_.Path())) {
        made.insert(e.path().filename().native());
    }
    EXPECT_EQ(made, (std::set<std::string>{"a\\b", "x\xC4y"}));
}

TEST_F(WindowTest, AFailedJobShowsItsCauseOnTheAmountLine) {
    // A manifest entry that leads out of the folder, its name long and holding
    // a terminal's escape sequence: the cause names it.
    const std::string path = "..\\" + std::string(120, 'x') + "\x1b[2J";
    server_.SetHandler(TreeHandler(BuildTree({{path, "a"}}, "10")));
    Open(server_.BaseUrl());
    ASSERT_TRUE(WaitForJob());
    const TMainForm& fg = *MainFormFG;
    EXPECT_EQ(fg.Job()->Outcome(), JobOutcome::Failed);
    const std::string cause = fg.Job()->FailureCause();
    ASSERT_NE(cause.find("outside the client folder"), std::string::npos) << cause;
    // The status line as players know it; the cause on the amount line, its
    // controls shown, not obeyed, and cut to the line's width.
    EXPECT_EQ(fg.lblStatus->Caption(), u"Could not update files");
    EXPECT_TRUE(fg.downloadStatus->isVisible());
    EXPECT_FALSE(fg.speedStatus->isVisible());
    EXPECT_EQ(fg.downloadStatus->Caption(), Utf8ToUtf16(EscapeControls(cause)));
    EXPECT_NE(fg.downloadStatus->Caption().find(u"\\x1b[2J"), std::u16string::npos);
    const QString shown = fg.downloadStatus->ShownText();
    // Cut in the middle: what failed and the reason, which ends the cause, stay.
    EXPECT_TRUE(shown.startsWith("files.xml")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("\\x1b[2J")) << shown.toStdString();
    EXPECT_LE(fg.downloadStatus->fontMetrics().horizontalAdvance(shown),
              fg.downloadStatus->width());
    // The whole text on request.
    EXPECT_EQ(fg.downloadStatus->toolTip(), QString::fromStdString(cause));
    EXPECT_EQ(fg.lblStatus->toolTip(), QString::fromStdString(cause));

    // A job that succeeds ends with the amount line empty and hidden again.
    server_.SetHandler(TreeHandler(BuildTree({{"a.txt", "a"}}, "10")));
    MainFormFG->FullCheckBtnClick();
    ASSERT_TRUE(WaitForJob());
    EXPECT_EQ(fg.Job()->Outcome(), JobOutcome::MayStart);
    EXPECT_EQ(fg.lblStatus->Caption(), u"You may start the game");
    EXPECT_FALSE(fg.downloadStatus->isVisible());
    EXPECT_TRUE(fg.downloadStatus->Caption().empty());
    EXPECT_TRUE(fg.downloadStatus->toolTip().isEmpty());
}

// The first column of a label's drawn text.
int LeftmostInk(TLabel& label) {
    QImage ink(label.size(), QImage::Format_ARGB32_Premultiplied);
    ink.fill(Qt::transparent);
    label.render(&ink, QPoint(), QRegion(), QWidget::DrawChildren);
    for (int x = 0; x < ink.width(); ++x) {
        for (int y = 0; y < ink.height(); ++y) {
            if (qAlpha(ink.pixel(x, y)) > 0) return x;
        }
    }
    return -1;
}

TEST_F(WindowTest, TheStatusLinesReadFromTheirLeftInBothLanguages) {
    server_.SetHandler(TreeHandler(BuildTree({{"a.txt", "a"}}, "10")));
    Open(server_.BaseUrl());
    ASSERT_TRUE(WaitForJob());
    TMainForm& fg = *MainFormFG;
    const UnicodeString arabic = u"\u062a\u062d\u0645\u064a\u0644 data\\ui\\main.pak";
    struct Case {
        const char* language;
        void (TMainForm::*click)();
        UnicodeString caption;  // for the amount and speed lines
    };
    const Case cases[] = {{"first", &TMainForm::engBtnClick, u"1.5 MB / 20 MB"},
                          {"second", &TMainForm::secondlangBtnClick, arabic}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        (fg.*c.click)();
        fg.downloadStatus->SetCaption(c.caption);
        fg.speedStatus->SetCaption(c.caption);
        fg.downloadStatus->SetVisible(true);
        fg.speedStatus->SetVisible(true);
        for (TLabel* line : {fg.lblStatus, fg.downloadStatus, fg.speedStatus}) {
            SCOPED_TRACE(line->objectName().toStdString() + ": " + Utf16ToUtf8(line->Caption()));
            EXPECT_EQ(line->alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignAbsolute),
                      Qt::AlignLeft | Qt::AlignAbsolute);
            const int ink = LeftmostInk(*line);
            EXPECT_GE(ink, 0);
            EXPECT_LE(ink, 3);
        }
    }
    // The second language's status is Arabic, and so starts from the right
    // unless the line says otherwise.
    EXPECT_EQ(fg.Language(), 100);
    EXPECT_TRUE(fg.lblStatus->text().isRightToLeft());
}

// What a player sees of a window: the widget and its children drawn on a
// transparent ground, cut to the window's shape.
QImage Look(QWidget& window) {
    QImage look(window.size(), QImage::Format_ARGB32_Premultiplied);
    look.fill(Qt::transparent);
    const QRegion shape = window.mask();
    if (shape.isEmpty()) {
        window.render(&look, QPoint(), QRegion(), QWidget::DrawChildren);
    } else {
        // A shaped window renders from its shape's corner: its controls (it
        // paints nothing itself) are drawn one by one instead.
        QPainter painter(&look);
        for (QWidget* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isVisible()) child->render(&painter, child->pos());
        }
    }
    for (int y = 0; y < look.height() && !shape.isEmpty(); ++y) {
        for (int x = 0; x < look.width(); ++x) {
            if (!shape.contains(QPoint(x, y))) look.setPixel(x, y, 0);
        }
    }
    return look;
}

// The largest difference of a channel, alpha included, and where it is; in
// premultiplied values, which are what is blended onto the desktop.
struct LookDifference {
    int largest = 0;
    QPoint at;
};
LookDifference Compare(const QImage& a, const QImage& b) {
    LookDifference d;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int diff =
                std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            if (diff > d.largest) d = {diff, QPoint(x, y)};
        }
    }
    return d;
}

// The windows in a fixed state look as they did when the references were
// drawn (tests/fixtures/look), within 2 per channel. KORV_WRITE_LOOK=1 writes
// the references anew instead.
TEST_F(WindowTest, TheWindowsLookAsTheReferencesShowThem) {
    server_.SetHandler(TreeHandler(BuildTree({{"a.txt", "a"}}, "10")));
    Open(server_.BaseUrl());
    ASSERT_TRUE(WaitForJob());
    TMainForm& fg = *MainFormFG;
    fg.lblStatus->SetTag(-4);
    fg.lblStatus->SetCaption(u"Downloading data\\ui\\main.pak");
    fg.downloadStatus->SetCaption(u"1.5 MB / 20 MB");
    fg.speedStatus->SetCaption(u"300 KB/s");
    fg.downloadStatus->SetVisible(true);
    fg.speedStatus->SetVisible(true);
    fg.total_progress->SetMax(100);
    fg.total_progress->SetPosition(40);
    fg.FullCheckBtn->SetEnabled(false);
    QApplication::processEvents();
    // The backdrop is the background picture: a part with its see-through
    // edges and its shadow keeps the reference small.
    const struct {
        const char* name;
        QWidget* window;
        QRect area;
    } shots[] = {{"foreground", &fg, fg.rect()}, {"backdrop", MainForm, QRect(120, 350, 280, 220)}};
    const std::string references = std::string(KORV_SOURCE_DIR) + "/tests/fixtures/look/";
    for (const auto& shot : shots) {
        SCOPED_TRACE(shot.name);
        const QImage look = Look(*shot.window).copy(shot.area);
        const QString reference = QString::fromStdString(references + shot.name + ".png");
        if (qEnvironmentVariableIsSet("KORV_WRITE_LOOK")) {
            ASSERT_TRUE(look.save(reference));
            continue;
        }
        const QImage expected =
            QImage(reference).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_FALSE(expected.isNull()) << reference.toStdString();
        ASSERT_EQ(look.size(), expected.size());
        const LookDifference d = Compare(look, expected);
        if (d.largest > 2) {
            const std::string actual = std::string(KORV_BINARY_DIR) + "/look-" + shot.name + ".png";
            look.save(QString::fromStdString(actual));
            ADD_FAILURE() << "differs by " << d.largest << " at " << d.at.x() << "," << d.at.y()
                          << "; drawn now: " << actual;
        }
    }
}

TEST(WindowFonts, AFontRowWithoutABarEndsTheLauncher) {
    const auto run = [] {
        static ResourceArchive archive =
            LauncherArchive("http://127.0.0.1:1/", u"game", u"Candara");
        auto env = std::make_shared<WindowEnvironment>();
        env->archive = &archive;
        SetMessageSink(std::make_shared<ConsoleMessageSink>());
        MainForm = new TMainForm(nullptr, env);
        MainFormFG = new TMainForm(MainForm);
        MainFormFG->FormCreate();
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "FindResource");
}

}  // namespace
}  // namespace korv::test
