#pragma once
// A settings block's records as a configured launcher carries them.

#include "config/Settings.h"

namespace korv::test {

// Address https://u.example/, shortcut "Korvessa" created, backup off, game
// g.exe beside the launcher, no network record.
inline SettingsRecords SampleSettingsRecords() {
    SettingsRecords r;
    r.address = u"https://u.example/";
    r.shortcutName = u"Korvessa";
    r.noShortcut = u"0";
    r.backup = u"0";
    r.gameExe = u"g.exe";
    return r;
}

}  // namespace korv::test
