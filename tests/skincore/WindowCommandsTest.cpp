// The window's commands: what the form's handlers do, the Start rule, the
// jobs' switches, and the rules that drag the two windows as one.
#include <gtest/gtest.h>

#include <memory>

#include "platform/Dialogs.h"
#include "skincore/ShortcutFields.h"
#include "skincore/WindowCommands.h"

namespace korv::test {
namespace {

TEST(WindowCommands, HandlersAndWhatTheyOpen) {
    struct Case {
        const char* handler;
        WindowCommand command;
    };
    const Case cases[] = {
        {"CloseBtnClick", WindowCommand::Close},
        {"MinBtnClick", WindowCommand::Minimise},
        {"WebsiteBtnClick", WindowCommand::Website},
        {"ForumBtnClick", WindowCommand::Forum},
        {"FbBtnClick", WindowCommand::Facebook},
        {"CpBtnClick", WindowCommand::ControlPanel},
        {"FullCheckBtnClick", WindowCommand::FullCheck},
        {"StartBtnClick", WindowCommand::Start},
        {"engBtnClick", WindowCommand::FirstLanguage},
        {"secondlangBtnClick", WindowCommand::SecondLanguage},
        {"closebtnclick", WindowCommand::None},
        {"", WindowCommand::None},
    };
    for (const Case& c : cases) EXPECT_EQ(CommandForHandler(c.handler), c.command) << c.handler;
    EXPECT_EQ(AddressFor(WindowCommand::Website), WebsiteAddress());
    EXPECT_EQ(WebsiteAddress().substr(0, 8), "https://");
    for (WindowCommand link :
         {WindowCommand::Forum, WindowCommand::Facebook, WindowCommand::ControlPanel}) {
        EXPECT_TRUE(AddressFor(link).empty());
    }
    // The desktop's close of either window is the close button's.
    EXPECT_EQ(CommandForClose(true), WindowCommand::Close);
    EXPECT_EQ(CommandForClose(false), WindowCommand::None);
    // The backup switch is the first job's only; the full check hashes all.
    EXPECT_TRUE(FirstJobSwitches(true).backup);
    EXPECT_FALSE(FirstJobSwitches(true).fullCheck);
    EXPECT_FALSE(FullCheckJobSwitches().backup);
    EXPECT_TRUE(FullCheckJobSwitches().fullCheck);
    // The amount line is the one that carries a cause; every line reads from its left.
    for (const char* label : {"lblStatus", "downloadStatus", "speedStatus"}) {
        EXPECT_TRUE(LabelLayoutFor(label).leftToRight);
        EXPECT_EQ(LabelLayoutFor(label).elideMiddle, std::string(label) == "downloadStatus");
    }
}

TEST(WindowCommands, TheStartRule) {
    struct Case {
        const char* name;
        bool loaded;
        bool starts;
        bool tried;
        bool closes;
        bool box;
    };
    const Case cases[] = {
        {"the launcher itself: nothing started, closes", true, true, false, true, false},
        {"the game starts: closes", false, true, true, true, false},
        {"the game fails: a box, stays open", false, false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto messages = std::make_shared<RecordingMessageSink>();
        const auto previous = SetMessageSink(messages);
        std::vector<std::string> tried;
        GameStarter starter;
        starter.isLoadedModule = [&](const std::string&) { return c.loaded; };
        starter.start = [&](const std::string& path, std::string& reason) {
            tried.push_back(path);
            reason = "No such file or directory";
            return c.starts;
        };
        EXPECT_EQ(RunStartRule("/games/k/bin/my game", starter), c.closes);
        SetMessageSink(previous);
        EXPECT_EQ(tried.size(), c.tried ? 1u : 0u);
        const auto calls = messages->Calls();
        ASSERT_EQ(calls.size(), c.box ? 1u : 0u);
        if (!c.box) continue;
        EXPECT_EQ(
            calls[0].text,
            u"The game could not be started:\n/games/k/bin/my game\nNo such file or directory");
        EXPECT_EQ(calls[0].caption, u"Korvessa");
        EXPECT_EQ(calls[0].flags, MB_ICONERROR);
    }
}

TEST(WindowCommands, TheDragFlagIsSetAndClearedOnlyByAPress) {
    struct Press {
        bool backdrop, enabled, left, onDragArea;
        bool drags;
        bool flagAfter;
    };
    // In order: each starts from the flag the one before left.
    const Press presses[] = {
        {false, true, true, true, true, true},     // the foreground's drag area
        {false, true, false, false, false, true},  // a right press changes nothing
        {false, false, true, false, false, true},  // a disabled window changes nothing
        {true, true, true, false, true, false},    // the backdrop drags and clears it
        {false, true, true, true, true, true},
        {false, true, true, false, false, false},  // a control of the foreground
        {true, true, true, true, true, false},     // the backdrop never sets it
    };
    ForegroundDrag = false;
    for (size_t i = 0; i < std::size(presses); ++i) {
        SCOPED_TRACE(i);
        const Press& p = presses[i];
        EXPECT_EQ(PressBeginsDrag(p.backdrop, p.enabled, p.left, p.onDragArea), p.drags);
        EXPECT_EQ(ForegroundDrag, p.flagAfter);
        // The backdrop always leads; the foreground only in its own drag.
        EXPECT_TRUE(MoveLeads(true, true));
        EXPECT_EQ(MoveLeads(false, true), p.flagAfter);
        EXPECT_FALSE(MoveLeads(false, false));
        EXPECT_FALSE(MoveLeads(true, false));
    }
}

TEST(WindowCommands, MovesAskedForAreEchoesUntilTheSystemReportsThem) {
    MoveEchoes echoes;
    echoes.Asked({10, 10});
    echoes.Asked({20, 10});
    echoes.Asked({30, 10});
    EXPECT_FALSE(echoes.IsEcho({15, 10}, true));  // a move of the user's
    EXPECT_TRUE(echoes.IsEcho({20, 10}, false));  // the program's own report keeps it
    EXPECT_EQ(echoes.Pending(), 3u);
    EXPECT_TRUE(echoes.IsEcho({20, 10}, true));  // passes over (10, 10)
    EXPECT_EQ(echoes.Pending(), 1u);
    EXPECT_FALSE(echoes.IsEcho({10, 10}, true));
    EXPECT_TRUE(echoes.IsEcho({30, 10}, true));
    EXPECT_EQ(echoes.Pending(), 0u);
    // Never more than a bounded number pending: the oldest go first.
    for (int i = 0; i < 100; ++i) echoes.Asked({i, 0});
    EXPECT_EQ(echoes.Pending(), MoveEchoes::kMaxRequested);
    EXPECT_FALSE(echoes.IsEcho({0, 0}, false));
    EXPECT_TRUE(echoes.IsEcho({99, 0}, false));
}

TEST(ShortcutFields, TheLauncherStartsItselfFromItsFolder) {
    struct Case {
        UnicodeString path, folder;
    };
    const Case cases[] = {
        {u"/home/p/Korvessa/korvessa-launcher", u"/home/p/Korvessa/"},
        {u"C:\\Games\\Korvessa\\launcher.exe", u"C:\\Games\\Korvessa\\"},
        {u"launcher", u""},
    };
    for (const Case& c : cases) {
        const ShortcutFields f = MakeShortcutFields(c.path, u"Korvessa");
        EXPECT_EQ(f.target, c.path);
        EXPECT_EQ(f.name, u"Korvessa");
        EXPECT_EQ(f.workingFolder, c.folder);
        EXPECT_EQ(f.description, u"Play Korvessa");
        EXPECT_EQ(f.iconPath, c.path);
        EXPECT_EQ(f.iconIndex, 0);
    }
}

}  // namespace
}  // namespace korv::test
