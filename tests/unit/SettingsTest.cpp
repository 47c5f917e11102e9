// The settings block in the launcher's executable and the state file read with it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "config/Settings.h"
#include "config/SettingsPad.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "tests/support/TempDir.h"

namespace korv::test {
namespace {

// The plain block as the format describes it, built independently of the code
// under test.
std::string PlainBlock(const std::vector<std::u16string>& records) {
    // Each record is a 16-bit little-endian count of UTF-16 code units followed by the units, low
    // byte first, so u"ab" becomes 02 00 61 00 62 00.
    std::string out;
    for (const auto& r : records) {
        out.push_back(static_cast<char>(r.size() & 0xFF));
        out.push_back(static_cast<char>(r.size() >> 8));
        for (char16_t c : r) {
            out.push_back(static_cast<char>(c & 0xFF));
            out.push_back(static_cast<char>(c >> 8));
        }
    }
    return out;
}

std::string Scrambled(std::string plain) {
    // XORs byte i with pad byte i mod 512, so byte 512 reuses pad byte 0. Applying it twice gives
    // back the plain bytes.
    for (size_t i = 0; i < plain.size(); ++i) plain[i] ^= static_cast<char>(SettingsPad[i % 512]);
    return plain;
}

// Six records in block order: reserved, address, shortcut name, the no-shortcut and backup
// switches as text, then the game executable path.
SettingsRecords SampleRecords() {
    return {u"reserved",
            u"https://updates.korvessa.example/client/",
            u"Korvessa Online",
            u"0",
            u"1",
            u"bin\\game.exe"};
}

class SettingsTest : public ::testing::Test {
  protected:
    // Routes message boxes to a recorder and resets the global AppSettings, and the destructor
    // undoes both, so no test sees another test's boxes or settings.
    SettingsTest() : previousSink_(SetMessageSink(messages_)) { AppSettings = Settings(); }
    ~SettingsTest() override {
        SetMessageSink(previousSink_);
        AppSettings = Settings();
    }

    // Asserts exactly one error box with the no-settings text, then clears the recorder so the
    // next check counts from zero.
    void ExpectNoSettingsBox() {
        const auto calls = messages_->Calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].text, u"No settings. Please use Packsmith.exe");
        EXPECT_EQ(calls[0].caption, u"Error");
        EXPECT_EQ(calls[0].flags, MB_ICONERROR);
        EXPECT_FALSE(calls[0].exception);
        messages_->Clear();
    }

    // A launcher in dir_ whose archive holds the given settings block (none when nullopt).
    ResourceArchive Launcher(const std::optional<std::string>& stored) {
        // Besides an unrelated RCDATA block, the archive holds the settings block only when one is
        // given, so both a present and a missing block can be tested.
        dir_.WriteFile("launcher", "#!program bytes");
        ResourceArchiveWriter writer;
        writer.Set(RT_RCDATA, 1, "another block");
        if (stored) writer.Set(RT_RCDATA, kSettingsResource, *stored);
        writer.Save(dir_.Join("launcher"));
        return ResourceArchive(dir_.Join("launcher"));
    }

    UnicodeString Folder() const { return Utf8ToUtf16(dir_.Path() + "/"); }

    std::shared_ptr<RecordingMessageSink> messages_ = std::make_shared<RecordingMessageSink>();
    std::shared_ptr<MessageSink> previousSink_;
    TempDir dir_;
};

// Folds the 512 pad bytes through 64-bit FNV-1a, so a change to any single byte changes the hash.
TEST_F(SettingsTest, PadNeverChanges) {
    // Every configured launcher depends on these 512 bytes.
    uint64_t hash = 0xcbf29ce484222325;
    for (uint8_t b : SettingsPad) hash = (hash ^ b) * 0x100000001b3;
    EXPECT_EQ(hash, 0x120cfd2806eb5a1aull);
}

// Text needing a surrogate pair survives encoding and decoding. The second FromBlock argument
// comes back as Timestamp, and a good block shows no box.
TEST_F(SettingsTest, RecordsComeBackWithTheirTimestamp) {
    SettingsRecords r = SampleRecords();
    r.shortcutName = u"Корвесса \U0001F5E1";
    const Settings s = Settings::FromBlock(EncodeSettingsBlock(r), 77);
    EXPECT_EQ(s.Reserved, r.reserved);
    EXPECT_EQ(s.Address, r.address);
    EXPECT_EQ(s.ShortcutName, r.shortcutName);
    EXPECT_EQ(s.GameExe, r.gameExe);
    EXPECT_FALSE(s.NoShortcut);
    EXPECT_TRUE(s.Backup);
    EXPECT_EQ(s.Timestamp, 77);
    EXPECT_TRUE(messages_->Calls().empty());
}

// A switch is off only for the exact text "0". Extra zeros, leading or trailing blanks, the empty
// string, the letter O or a fullwidth digit all turn it on. Each case checks one switch while the
// other holds "0".
TEST_F(SettingsTest, OnlyTheExactTextZeroCounts) {
    struct Case {
        std::u16string text;
        bool on;  // NoShortcut / Backup
    };
    const Case cases[] = {
        {u"0", false}, {u"1", true}, {u"00", true}, {u"false", true},  {u" 0", true},
        {u"0 ", true}, {u"", true},  {u"O", true},  {u"\uFF10", true},  // fullwidth zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.text));
        SettingsRecords r = SampleRecords();
        r.noShortcut = c.text;
        r.backup = u"0";
        Settings s = Settings::FromBlock(EncodeSettingsBlock(r), 0);
        EXPECT_EQ(s.NoShortcut, c.on);
        EXPECT_FALSE(s.Backup);

        r.noShortcut = u"0";
        r.backup = c.text;
        s = Settings::FromBlock(EncodeSettingsBlock(r), 0);
        EXPECT_FALSE(s.NoShortcut);
        EXPECT_EQ(s.Backup, c.on);
    }
}

TEST_F(SettingsTest, EmptyRecordsTurnBothSwitchesOn) {
    // Twelve zero bytes are six records of length zero, two bytes each, scrambled like a real
    // block.
    const Settings s = Settings::FromBlock(Scrambled(std::string(12, '\0')), 0);
    EXPECT_EQ(s.Reserved, u"");
    EXPECT_EQ(s.Address, u"");
    EXPECT_EQ(s.ShortcutName, u"");
    EXPECT_EQ(s.GameExe, u"");
    EXPECT_TRUE(s.NoShortcut);
    EXPECT_TRUE(s.Backup);
}

TEST_F(SettingsTest, BytesAfterTheSixthRecordAreIgnored) {
    const std::string block = EncodeSettingsBlock(SampleRecords());
    // Seven trailing bytes after the sixth record are never read and raise no box.
    const Settings s = Settings::FromBlock(block + std::string("\xff\x7f junk", 7), 0);
    EXPECT_EQ(s.GameExe, u"bin\\game.exe");
    EXPECT_TRUE(s.Backup);
    EXPECT_TRUE(messages_->Calls().empty());
}

TEST_F(SettingsTest, BlockLongerThanThePadWrapsAround) {
    // 300 code units put every record after the first beyond byte 512.
    const std::vector<std::u16string> records = {
        std::u16string(300, u'r'), u"http://a/", u"Short", u"1", u"0", u"x\\y.exe"};
    const std::string plain = PlainBlock(records);
    ASSERT_GT(plain.size(), 513u);

    const std::string encoded = EncodeSettingsBlock(
        {records[0], records[1], records[2], records[3], records[4], records[5]});
    EXPECT_EQ(encoded, Scrambled(plain));
    // Byte 512 is scrambled with pad byte 0, which shows the encoder wraps at 512 instead of
    // stopping.
    EXPECT_EQ(static_cast<uint8_t>(encoded[512]),
              static_cast<uint8_t>(plain[512]) ^ SettingsPad[0]);

    const Settings s = Settings::FromBlock(Scrambled(plain), 0);
    EXPECT_EQ(s.Reserved, records[0]);
    EXPECT_EQ(s.Address, u"http://a/");
    EXPECT_EQ(s.ShortcutName, u"Short");
    EXPECT_EQ(s.GameExe, u"x\\y.exe");
    EXPECT_TRUE(s.NoShortcut);
    EXPECT_FALSE(s.Backup);
}

// Every prefix shorter than the whole block, down to empty, throws "No resource!" and shows the
// box once. DecodeSettingsBlock on the same prefix returns empty, and the next round's check for
// exactly one box shows that it raises none.
TEST_F(SettingsTest, EveryTruncatedBlockIsMissing) {
    const std::string block = EncodeSettingsBlock(SampleRecords());
    for (size_t length = 0; length < block.size(); ++length) {
        SCOPED_TRACE(length);
        try {
            Settings::FromBlock(std::string_view(block).substr(0, length), 0);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "No resource!");
        }
        ExpectNoSettingsBox();
        EXPECT_FALSE(DecodeSettingsBlock(std::string_view(block).substr(0, length)));
    }
}

TEST_F(SettingsTest, LoadFillsAppSettingsFromTheArchive) {
    const ResourceArchive archive = Launcher(EncodeSettingsBlock(SampleRecords()));
    // LoadSettings copies the block into the global AppSettings. With no state file beside the
    // game, the timestamp is 0.
    ASSERT_TRUE(LoadSettings(archive, Folder()));
    EXPECT_EQ(AppSettings.Address, u"https://updates.korvessa.example/client/");
    EXPECT_EQ(AppSettings.ShortcutName, u"Korvessa Online");
    EXPECT_EQ(AppSettings.GameExe, u"bin\\game.exe");
    EXPECT_FALSE(AppSettings.NoShortcut);
    EXPECT_TRUE(AppSettings.Backup);
    EXPECT_EQ(AppSettings.Timestamp, 0);
    EXPECT_TRUE(messages_->Calls().empty());
}

TEST_F(SettingsTest, MissingOrShortBlockFailsWithTheBox) {
    struct Case {
        const char* what;
        std::optional<std::string> stored;
    };
    const std::string valid = EncodeSettingsBlock(SampleRecords());
    SettingsRecords withNetwork = SampleRecords();
    withNetwork.network = u"korvessa-network 1\nretries=101";
    // The network record here is one the loader rejects, so a block complete in length can still
    // fail.
    const Case cases[] = {
        {"no block", std::nullopt},
        {"empty block", std::string()},
        {"cut in the last record", valid.substr(0, valid.size() - 1)},
        {"malformed network record", EncodeSettingsBlock(withNetwork)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A marker that must survive every failure, showing that AppSettings is left untouched
        // when loading fails.
        AppSettings.Address = u"kept";
        const ResourceArchive archive = Launcher(c.stored);
        EXPECT_FALSE(LoadSettings(archive, Folder()));
        ExpectNoSettingsBox();
        EXPECT_EQ(AppSettings.Address, u"kept");
    }
}

TEST_F(SettingsTest, RunningExecutableHasNoSettings) {
    // The test binary carries no settings block, so reading from the running executable throws and
    // shows the box. The argument-free LoadSettings fails the same way.
    EXPECT_THROW(Settings(kSettingsResource, 0), Exception);
    ExpectNoSettingsBox();
    EXPECT_FALSE(LoadSettings());
    ExpectNoSettingsBox();
}

TEST_F(SettingsTest, StateFileNextToTheGameGivesTheTimestamp) {
    struct Case {
        std::u16string gameExe;
        const char* stateFile;  // relative to the launcher's folder; null: none
        std::string content;
        int64_t timestamp;
    };
    // The state file is data.dat in the game executable's folder, with either separator. Its first
    // eight bytes read as a little-endian signed number: shorter files are padded with zeros (01
    // 02 03 gives 0x030201 = 197121) and bytes past eight are ignored. A missing or empty file
    // gives 0, and the preset 12345 shows that the 0 is written, not left over.
    const Case cases[] = {
        {u"game.exe", nullptr, "", 0},
        {u"game.exe", "data.dat", "", 0},
        {u"game.exe", "data.dat", "\x01\x02\x03", 197121},
        {u"bin\\game.exe", "bin/data.dat", "\x01\x02\x03\x04\x05\x06\x07\x08", 0x0807060504030201},
        {u"bin/game.exe", "bin/data.dat", "\x01\x02\x03\x04\x05\x06\x07\x08\x09",
         0x0807060504030201},
        {u"bin\\x64\\game.exe", "bin/x64/data.dat", "\x10", 16},
        {u"game.exe", "data.dat", std::string(8, '\xff'), -1},
        {u"bin\\game.exe", "data.dat", "\x05", 0},  // not in the game's folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.gameExe) + " " + (c.stateFile ? c.stateFile : "-"));
        std::filesystem::remove_all(dir_.Path());
        std::filesystem::create_directory(dir_.Path());
        if (c.stateFile) dir_.WriteFile(c.stateFile, c.content);
        SettingsRecords r = SampleRecords();
        r.gameExe = c.gameExe;
        const ResourceArchive archive = Launcher(EncodeSettingsBlock(r));
        AppSettings.Timestamp = 12345;
        EXPECT_TRUE(LoadSettings(archive, Folder()));
        EXPECT_EQ(AppSettings.Timestamp, c.timestamp);
    }
}

TEST_F(SettingsTest, StateFolderInsteadOfFileCountsAsNoFile) {
    // A folder named data.dat counts as no state file: loading succeeds with timestamp 0.
    std::filesystem::create_directories(dir_.Join("data.dat"));
    SettingsRecords r = SampleRecords();
    r.gameExe = u"game.exe";
    EXPECT_TRUE(LoadSettings(Launcher(EncodeSettingsBlock(r)), Folder()));
    EXPECT_EQ(AppSettings.Timestamp, 0);
}

TEST_F(SettingsTest, StateFileThatCannotBeOpenedFailsQuietly) {
    // A socket exists for stat but open() refuses it, even for root.
    SettingsRecords r = SampleRecords();
    r.gameExe = u"game.exe";
    const ResourceArchive archive = Launcher(EncodeSettingsBlock(r));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir_.Join("data.dat");
    // The socket path must fit sun_path together with its terminating zero byte.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    // Loading fails without a box when the state file exists but cannot be opened, yet the block's
    // settings are already in AppSettings.
    EXPECT_FALSE(LoadSettings(archive, Folder()));
    ::close(fd);
    EXPECT_TRUE(messages_->Calls().empty());
    EXPECT_EQ(AppSettings.Address, u"https://updates.korvessa.example/client/");
}

}  // namespace
}  // namespace korv::test
