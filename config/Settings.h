#pragma once
// The launcher's settings, carried in its own executable as RCDATA resource
// 64832, and AppSettings, the process-wide copy the window reads.
//
// The stored block is XORed with SettingsPad (byte i with SettingsPad[i % 512]).
// The plain block is six records back to back from offset 0, each a u16
// little-endian count of UTF-16 code units and then those code units (UTF-16LE,
// no terminator). A seventh record in the same framing, when the block holds
// one whole, is the network record (NetworkRecord.h); bytes after it, or after
// the sixth when no whole record follows, are ignored.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Units/NetworkPolicy.h"
#include "platform/ResourceArchive.h"
#include "platform/Text.h"

namespace korv {

inline constexpr uint16_t kSettingsResource = 64832;

// The six records as stored, in block order.
struct SettingsRecords {
    UnicodeString reserved;
    UnicodeString address;       // update server base URL, ends with "/"
    UnicodeString shortcutName;  // desktop shortcut file name, no extension
    UnicodeString noShortcut;    // "0": create the shortcut; anything else: do not
    UnicodeString backup;        // anything but "0": backup on
    UnicodeString gameExe;       // relative to the launcher's folder, "\" separators
    std::optional<UnicodeString> network = std::nullopt;  // the network record's text, when present
};

// The stored (scrambled) block. A record longer than 65535 code units raises
// std::invalid_argument.
std::string EncodeSettingsBlock(const SettingsRecords& records);
// nullopt when the block is shorter than its six records claim.
std::optional<SettingsRecords> DecodeSettingsBlock(std::string_view stored);

struct Settings {
    UnicodeString Reserved, Address, ShortcutName, GameExe;
    bool NoShortcut = false;
    bool Backup = false;
    int64_t Timestamp = 0;
    // The network record's policy; the default one when the block has none.
    NetworkPolicy Network;

    Settings() = default;
    // Reads RCDATA resourceName of the running executable. A missing or short
    // block, or one whose network record is malformed, shows "No settings.
    // Please use Packsmith.exe" and raises Exception("No resource!").
    Settings(uint16_t resourceName, int64_t timestamp);
    // The same from a given archive.
    Settings(const ResourceArchive& archive, uint16_t resourceName, int64_t timestamp);
    // The same from the stored bytes of the block.
    static Settings FromBlock(std::string_view stored, int64_t timestamp);
    // The same from decoded records; raises NetworkRecordError (NetworkRecord.h)
    // for a malformed network record, and shows nothing.
    static Settings FromRecords(const SettingsRecords& records, int64_t timestamp);
};

// Empty texts, flags false and Timestamp 0 until LoadSettings fills it.
extern Settings AppSettings;

// Fills AppSettings from the running executable's settings block, the game's
// state file ("data.dat" next to GameExe, under the launcher's folder) and the
// speed limit of AppLaunchOptions (LaunchOptions.h), which replaces the block's. False
// when anything fails; the caller then ends the process with exit code 1.
bool LoadSettings();
// The same with the archive and the launcher's folder (ending with "/") given.
bool LoadSettings(const ResourceArchive& archive, const std::filesystem::path& launcherFolder);

}  // namespace korv
