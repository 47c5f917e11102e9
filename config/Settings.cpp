/*
 * Loads the launcher's settings block. DecodeSettingsBlock unscrambles a copy with
 * ApplySettingsPad and reads the records through RecordCursor. FromRecords turns the records into
 * Settings and decodes the network record. LoadSettings fills AppSettings, applies the command
 * line's speed limit and reads the state file. EncodeSettingsBlock is the reverse path: it writes
 * the records in the same order and scrambles the result.
 */
#include "Settings.h"

#include <stdexcept>
#include <vector>

#include "SettingsPad.h"
#include "Units/StateFile.h"
#include "config/LaunchOptions.h"
#include "config/NetworkRecord.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/LittleEndian.h"
#include "platform/Process.h"

namespace korv {

Settings AppSettings;

namespace {

// Reads records from the plain block; every read is checked against its end.
class RecordCursor {
  public:
    explicit RecordCursor(const std::vector<char>& bytes) : bytes_(bytes) {}

    bool Next(UnicodeString& text) {
        if (bytes_.size() - pos_ < 2) return false;
        const size_t count = ReadLE16(bytes_.data() + pos_);
        pos_ += 2;
        // Both checks compare against the bytes left rather than adding to pos_, so a large count
        // cannot reach past the end. The halving drops an odd last byte: with 5 bytes left, a
        // count of 3 code units is refused.
        if ((bytes_.size() - pos_) / 2 < count) return false;
        text.resize(count);
        for (size_t i = 0; i < count; ++i) {
            text[i] = static_cast<char16_t>(ReadLE16(bytes_.data() + pos_));
            pos_ += 2;
        }
        return true;
    }

  private:
    const std::vector<char>& bytes_;
    size_t pos_ = 0;
};

void AppendRecord(std::string& out, const UnicodeString& text) {
    // The count is stored in 16 bits, so a longer text could not be framed.
    if (text.size() > 0xFFFF) {
        throw std::invalid_argument("a settings record holds at most 65535 UTF-16 code units");
    }
    AppendLE16(out, static_cast<uint16_t>(text.size()));
    for (char16_t c : text) AppendLE16(out, c);
}

[[noreturn]] void NoSettings() {
    MessageBox(u"No settings. Please use Packsmith.exe", u"Error", MB_ICONERROR);
    throw Exception("No resource!");
}

}  // namespace

std::string EncodeSettingsBlock(const SettingsRecords& records) {
    std::string out;
    for (const UnicodeString* text : {&records.reserved, &records.address, &records.shortcutName,
                                      &records.noShortcut, &records.backup, &records.gameExe}) {
        AppendRecord(out, *text);
    }
    if (records.network) AppendRecord(out, *records.network);
    // Scrambling runs once over the finished block, so the pad index counts from offset 0 across
    // all records, as the decoder expects.
    ApplySettingsPad(out.data(), out.size());
    return out;
}

std::optional<SettingsRecords> DecodeSettingsBlock(std::string_view stored) {
    // Copied because the pad is applied in place and the stored view cannot be written.
    std::vector<char> plain(stored.begin(), stored.end());
    ApplySettingsPad(plain.data(), plain.size());
    RecordCursor cursor(plain);
    SettingsRecords r;
    if (cursor.Next(r.reserved) && cursor.Next(r.address) && cursor.Next(r.shortcutName) &&
        cursor.Next(r.noShortcut) && cursor.Next(r.backup) && cursor.Next(r.gameExe)) {
        // What follows the sixth record was always ignored; a whole record
        // there is the network record, anything else stays ignored.
        if (UnicodeString network; cursor.Next(network)) r.network = std::move(network);
        return r;
    }
    return std::nullopt;
}

Settings::Settings(uint16_t resourceName, int64_t timestamp)
    : Settings(ExecutableArchive(), resourceName, timestamp) {}

Settings::Settings(const ResourceArchive& archive, uint16_t resourceName, int64_t timestamp) {
    Timestamp = timestamp;
    const auto stored = archive.Find(RT_RCDATA, resourceName);
    if (!stored) NoSettings();
    *this = FromBlock(*stored, timestamp);
}

Settings Settings::FromBlock(std::string_view stored, int64_t timestamp) {
    const auto records = DecodeSettingsBlock(stored);
    if (!records) NoSettings();
    try {
        // FromRecords reports a malformed network record by exception. Here it becomes the same
        // message box and Exception as a missing or short block.
        return FromRecords(*records, timestamp);
    } catch (const NetworkRecordError&) {
        NoSettings();
    }
}

Settings Settings::FromRecords(const SettingsRecords& records, int64_t timestamp) {
    Settings s;
    s.Reserved = records.reserved;
    s.Address = records.address;
    s.ShortcutName = records.shortcutName;
    s.GameExe = records.gameExe;
    // Any text other than exactly "0", including an empty record, turns the flag on.
    s.NoShortcut = records.noShortcut != u"0";
    s.Backup = records.backup != u"0";
    s.Timestamp = timestamp;
    if (records.network) s.Network = DecodeNetworkRecord(*records.network);
    return s;
}

bool LoadSettings() {
    return LoadSettings(ExecutableArchive(), ExecutableFolder());
}

bool LoadSettings(const ResourceArchive& archive, const std::filesystem::path& launcherFolder) {
    try {
        AppSettings = Settings(archive, kSettingsResource, 0);
        // The command line's limit is applied after the block is read, so it replaces any limit
        // the network record set.
        if (AppLaunchOptions.limitRate) AppSettings.Network.limitRate = *AppLaunchOptions.limitRate;
        const auto state = StateFilePath(launcherFolder, AppSettings.GameExe);
        // A missing state file is not a failure; only one that exists and cannot be read makes
        // loading fail.
        if (FileExists(state) && !ReadStateFile(state, AppSettings.Timestamp)) return false;
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace korv
