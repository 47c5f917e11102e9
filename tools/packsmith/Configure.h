#pragma once
// packsmith configure and show: the settings block a launcher binary carries in
// its resource archive, and what that archive holds.

#include <filesystem>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "platform/ResourceArchive.h"
#include "tools/packsmith/NetworkFlags.h"

namespace packsmith {

struct ConfigureOptions {
    std::string address;  // UTF-8, as given on the command line
    std::string gameExe;  // "/" or "\" separators
    std::string shortcutName = "Korvessa";
    std::string reserved;
    bool noShortcut = false;
    bool backup = false;
    // Put over the network record the launcher carries; what is not given is kept.
    NetworkFlags network;
};

// The six records the launcher reads. Throws UsageError for what would stop the
// launcher or point it elsewhere: an address without a trailing "/", a game
// executable that is absolute, holds ".." or ":" or ends with a separator, a
// shortcut name that is empty or holds a separator, invalid UTF-8, control
// characters, or a text longer than 65535 UTF-16 code units.
korv::SettingsRecords SettingsRecordsFor(const ConfigureOptions& options);

// Writes the settings block into launcher and keeps its other resources; the
// binary is replaced whole or not at all. Throws UsageError (as above) before
// the file is touched, Failure when the network record it carries is malformed
// and the options do not replace all of it, and korv::EFileError when it cannot
// be read or written or is signed (resources go in before signing).
void Configure(const std::filesystem::path& launcher, const ConfigureOptions& options);

// What packsmith show prints for an opened binary; name is how it was given.
std::string DescribeLauncher(const std::string& name, const korv::ResourceArchive& archive);

}  // namespace packsmith
