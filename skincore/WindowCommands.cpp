/*
 * Maps the form's handler names to window commands and holds the rules the front ends share: link
 * addresses, job switches, the Start rule and the joint drag of the two windows. The drag rules
 * share the global ForegroundDrag, which PressBeginsDrag writes on each qualifying press and
 * MoveLeads reads on each move. MoveEchoes is a bounded queue of requested positions that tells a
 * window's own requested moves apart from moves that must carry the other window.
 */
#include "WindowCommands.h"

#include <algorithm>
#include <utility>

#include "platform/Dialogs.h"
#include "platform/GameStart.h"

namespace korv {

bool ForegroundDrag = false;

WindowCommand CommandForHandler(std::string_view handler) {
    static constexpr std::pair<std::string_view, WindowCommand> kHandlers[] = {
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
    };
    // Names must match exactly and by case, so "closebtnclick" gives None.
    for (const auto& [name, command] : kHandlers) {
        if (name == handler) return command;
    }
    return WindowCommand::None;
}

std::string_view WebsiteAddress() {
    return KORV_WEBSITE_URL;
}

std::string_view AddressFor(WindowCommand command) {
    // The link buttons have no address in the shipped launcher (and are hidden).
    return command == WindowCommand::Website ? WebsiteAddress() : std::string_view();
}

JobSwitches FirstJobSwitches(bool backupSetting) {
    return {backupSetting, false};
}

JobSwitches FullCheckJobSwitches() {
    return {false, true};
}

UnicodeString StartFailureText(const std::string& path, const std::string& reason) {
    return U("The game could not be started:\n" + path + "\n" + reason);
}

bool RunStartRule(const std::string& path, const GameStarter& starter) {
    const bool loaded =
        starter.isLoadedModule ? starter.isLoadedModule(path) : IsLoadedModule(path);
    if (loaded) return true;
    std::string reason;
    const bool started = starter.start ? starter.start(path, reason) : StartGame(path, reason);
    if (started) return true;
    // The player can do something about it (install the game, Wine): say so
    // and stay open.
    MessageBox(StartFailureText(path, reason), kStartFailureCaption, MB_ICONERROR);
    return false;
}

WindowCommand CommandForClose(bool fromDesktop) {
    return fromDesktop ? WindowCommand::Close : WindowCommand::None;
}

LabelLayout LabelLayoutFor(std::string_view controlName) {
    return {true, controlName == "downloadStatus"};
}

bool PressBeginsDrag(bool backdrop, bool enabled, bool leftButton, bool onDragArea) {
    // A press that does not qualify returns before ForegroundDrag is touched, so the value from
    // the last qualifying press stays.
    if (!enabled || !leftButton) return false;
    // A backdrop press sets false and returns true; a foreground press off the drag area sets
    // false and returns false.
    ForegroundDrag = !backdrop && onDragArea;
    return backdrop || ForegroundDrag;
}

bool MoveLeads(bool backdrop, bool enabled) {
    return enabled && (backdrop || ForegroundDrag);
}

void MoveEchoes::Asked(WindowPoint place) {
    // Dropping the oldest request keeps the queue at kMaxRequested entries, so requests the system
    // never reports cannot grow it.
    if (requested_.size() >= kMaxRequested) requested_.pop_front();
    requested_.push_back(place);
}

bool MoveEchoes::IsEcho(WindowPoint place, bool fromWindowSystem) {
    const auto found = std::find(requested_.begin(), requested_.end(), place);
    if (found == requested_.end()) return false;
    // Erasing through found also drops older requests; a query that is not from the window system
    // leaves the queue unchanged.
    if (fromWindowSystem) requested_.erase(requested_.begin(), found + 1);
    return true;
}

}  // namespace korv
