#include "tools/packsmith/Configure.h"

#include <cctype>
#include <iostream>
#include <optional>

#include "platform/Text.h"
#include "tools/packsmith/Cli.h"
#include "tools/packsmith/Commands.h"
#include "tools/packsmith/ShowText.h"
#include "tools/packsmith/Skin.h"

namespace packsmith {

namespace {

using korv::UnicodeString;

constexpr CommandText kConfigureText{
    "configure",
    "packsmith configure LAUNCHER --address URL --game-exe PATH [--shortcut-name NAME] "
    "[--no-shortcut] [--backup] [--reserved TEXT]",
    R"(usage: packsmith configure LAUNCHER --address URL --game-exe PATH
                           [--shortcut-name NAME] [--no-shortcut] [--backup]
                           [--reserved TEXT]

Writes the settings the launcher reads at start into the launcher binary
LAUNCHER (resource RCDATA 64832). The binary's other resources are kept. The
new binary is written next to it and renamed over it, so LAUNCHER is either
the old file or the complete new one; its mode is kept.

Options:
  --address URL         the update server's base address; must end with "/"
  --game-exe PATH       the game executable, relative to the launcher's folder
                        ("/" or "\" between folders; stored with "\")
  --shortcut-name NAME  the desktop shortcut's file name without extension
                        (default: Korvessa)
  --no-shortcut         the launcher creates no desktop shortcut
  --backup              turn the launcher's backup switch on
  --reserved TEXT       the reserved record (default: empty)
  -h, --help            show this help

Refused (exit 2, LAUNCHER untouched): an address without the trailing "/" (the
launcher would exit at start), a game executable that is absolute or holds ".."
or ":", a shortcut name holding "/" or "\".
A plain http:// address (other than one of this machine) is written with a
warning: anyone on the network path to the server can then replace the game's
files and the launcher itself; https:// protects both.

A signed launcher (a Windows executable with an Authenticode signature) is
refused (exit 1, LAUNCHER untouched): new resources would break its
signature. Configure the unsigned launcher, then sign it.

Exit status: 0 on success, 1 when LAUNCHER cannot be read or written or is
signed, 2 for wrong arguments.
)"};

constexpr CommandText kShowText{"show", "packsmith show LAUNCHER",
                                R"(usage: packsmith show LAUNCHER

Lists the resources the binary LAUNCHER carries (type, id or name, size) and
decodes its settings block (RCDATA 64832): the six records and the two
switches the launcher derives from them. A binary without a resource archive
or without a settings block is reported as such. A signed Windows executable
is read through its signature, which is reported with its size.

Then the skin: the image pack (RCDATA 1) with the result of its check and,
in the order of its table, each entry's id, aux, offset and image size (from
the PNG header; an entry hidden by a later one with the same id is marked),
the form (RCDATA "TMAINFORM"), the icon (RCDATA "MAINICON") with its size,
and the form's pictures (RCDATA named "*.png") with their sizes.

Options:
  -h, --help  show this help

Exit status: 0 when LAUNCHER was read, 1 when it cannot be read, 2 for wrong
arguments.
)"};

constexpr size_t kMaxRecordUnits = 0xFFFF;

// A command-line text as UTF-16, refused when it is not valid UTF-8, holds a
// control character or cannot fit a record.
UnicodeString RecordText(const std::string& option, const std::string& value) {
    if (!korv::IsValidUtf8(value)) throw UsageError(option + " is not valid UTF-8");
    const UnicodeString text = korv::Utf8ToUtf16(value);
    for (char16_t c : text) {
        if (IsControl(c)) throw UsageError(option + " holds a control character");
    }
    if (text.size() > kMaxRecordUnits) {
        throw UsageError(option + " is longer than 65535 UTF-16 code units");
    }
    return text;
}

UnicodeString GameExeRecord(const std::string& value) {
    UnicodeString path = RecordText("--game-exe", value);
    for (char16_t& c : path) {
        if (c == u'/') c = u'\\';
    }
    if (path.empty()) throw UsageError("--game-exe needs a path");
    if (korv::PathLeavesFolder(path)) {
        throw UsageError(
            "--game-exe must stay inside the launcher's folder: no absolute path, "
            "\"..\" or \":\", not '" +
            value + "'");
    }
    if (path.back() == u'\\')
        throw UsageError("--game-exe names a folder, not a file: '" + value + "'");
    return path;
}

UnicodeString ShortcutNameRecord(const std::string& value) {
    const UnicodeString name = RecordText("--shortcut-name", value);
    if (name.empty() || name == u"." || name == u"..") {
        throw UsageError("--shortcut-name needs a file name");
    }
    if (name.find_first_of(u"/\\") != UnicodeString::npos) {
        throw UsageError("--shortcut-name is a file name and may not hold '/' or '\\'");
    }
    return name;
}

// A plain http:// address to any host but this machine: the manifest, the
// files and the launcher's own new copy then travel unprotected.
bool PlainHttpToAnotherHost(std::string_view address) {
    constexpr std::string_view kScheme = "http://";
    if (address.size() < kScheme.size()) return false;
    for (size_t i = 0; i < kScheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(address[i])) != kScheme[i]) return false;
    }
    std::string_view host = address.substr(kScheme.size());
    host = host.substr(0, host.find_first_of("/?#"));
    if (const size_t at = host.rfind('@'); at != std::string_view::npos) {
        host = host.substr(at + 1);
    }
    if (host.rfind("[::1]", 0) == 0) return false;
    host = host.substr(0, host.find(':'));
    std::string lower(host);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "localhost" || lower.ends_with(".localhost")) return false;
    if (lower.rfind("127.", 0) == 0 &&
        lower.find_first_not_of("0123456789.") == std::string::npos) {
        return false;
    }
    return true;
}

std::string TypeName(uint16_t type) {
    switch (type) {
        case 2:
            return "BITMAP";
        case 3:
            return "ICON";
        case korv::RT_STRING:
            return "STRING";
        case 8:
            return "FONT";
        case korv::RT_RCDATA:
            return "RCDATA";
        case 14:
            return "GROUP_ICON";
        case 16:
            return "VERSION";
        default:
            return "TYPE " + std::to_string(type);
    }
}

// A switch: its record, then the flag the launcher derives from it.
std::string SwitchLine(const char* label, const UnicodeString& record, bool on,
                       const char* onMeaning, const char* offMeaning) {
    return Padded(std::string("  ") + label, 16) + Quoted(record) + " -> " +
           (on ? "true (" : "false (") + (on ? onMeaning : offMeaning) + ")\n";
}

std::string SettingsDescription(std::string_view stored) {
    const std::string heading = "Settings (RCDATA " + std::to_string(korv::kSettingsResource) +
                                ", " + std::to_string(stored.size()) + " bytes):\n";
    const std::optional<korv::SettingsRecords> r = korv::DecodeSettingsBlock(stored);
    if (!r) {
        return heading +
               "  damaged: shorter than its records claim; the launcher would refuse to start\n";
    }
    // Decoded above, so this shows no box; the flags come from the launcher's own rule.
    const korv::Settings settings = korv::Settings::FromBlock(stored, 0);
    std::string out = heading;
    out += "  Reserved      " + Quoted(r->reserved) + "\n";
    out += "  Address       " + Quoted(r->address) + "\n";
    out += "  ShortcutName  " + Quoted(r->shortcutName) + "\n";
    out += SwitchLine("NoShortcut", r->noShortcut, settings.NoShortcut, "no desktop shortcut",
                      "creates the desktop shortcut");
    out += SwitchLine("Backup", r->backup, settings.Backup, "backup on", "backup off");
    out += "  GameExe       " + Quoted(r->gameExe) + "\n";
    if (r->address.empty() || r->address.back() != u'/') {
        out += "  warning: the address does not end with \"/\"; the launcher would exit at start\n";
    }
    return out;
}

int Show(const std::string& launcher) {
    const korv::ResourceArchive archive{std::filesystem::path(launcher)};
    std::cout << DescribeLauncher(launcher, archive);
    return kExitOk;
}

}  // namespace

korv::SettingsRecords SettingsRecordsFor(const ConfigureOptions& options) {
    korv::SettingsRecords r;
    r.address = RecordText("--address", options.address);
    if (r.address.empty() || r.address.back() != u'/') {
        throw UsageError("--address must end with \"/\" (the launcher would exit at start), not '" +
                         options.address + "'");
    }
    r.gameExe = GameExeRecord(options.gameExe);
    r.shortcutName = ShortcutNameRecord(options.shortcutName);
    r.reserved = RecordText("--reserved", options.reserved);
    r.noShortcut = options.noShortcut ? u"1" : u"0";
    r.backup = options.backup ? u"1" : u"0";
    return r;
}

void Configure(const std::filesystem::path& launcher, const ConfigureOptions& options) {
    const std::string block = korv::EncodeSettingsBlock(SettingsRecordsFor(options));
    korv::ResourceArchiveWriter writer = korv::ResourceArchiveWriter::Load(launcher);
    writer.Set(korv::RT_RCDATA, korv::kSettingsResource, block);
    writer.Save(launcher);
}

std::string DescribeLauncher(const std::string& name, const korv::ResourceArchive& archive) {
    std::string out = name + ": " + std::to_string(archive.FileSize()) + " bytes";
    if (archive.SignatureSize() > 0) {
        out += ", signed (certificate table " + std::to_string(archive.SignatureSize()) + " bytes)";
    } else if (archive.Signed()) {
        out += ", names a certificate table that is not at the end of the file (damaged signature)";
    }
    if (!archive.HasArchive()) {
        return out + ", no resource archive: no resources and no settings block\n";
    }
    const auto& entries = archive.List();
    out += ", program " + std::to_string(archive.ProgramBytes().size()) + " bytes, " +
           std::to_string(entries.size()) + (entries.size() == 1 ? " resource" : " resources") +
           "\n";
    for (const korv::ResourceEntry& e : entries) {
        const std::string key = e.name.empty() ? std::to_string(e.id) : Quoted(e.name);
        out += "  " + Padded(TypeName(e.type), 11) + Padded(key, 24) + " " +
               std::to_string(e.size) + " bytes\n";
    }
    const auto settings = archive.Find(korv::RT_RCDATA, korv::kSettingsResource);
    if (settings) {
        out += SettingsDescription(*settings);
    } else {
        out += "No settings block (RCDATA " + std::to_string(korv::kSettingsResource) +
               "): the launcher would refuse to start\n";
    }
    return out + DescribeSkin(archive);
}

int RunConfigure(const std::vector<std::string>& args) {
    return GuardCommand(kConfigureText, [&] {
        const ParsedArgs a = ParseArgs(args, {{"--address", true},
                                              {"--game-exe", true},
                                              {"--shortcut-name", true},
                                              {"--no-shortcut"},
                                              {"--backup"},
                                              {"--reserved", true}});
        if (a.help) {
            std::cout << kConfigureText.help;
            return kExitOk;
        }
        if (a.positional.size() != 1) {
            throw UsageError(a.positional.empty() ? "LAUNCHER is needed" : "too many arguments");
        }
        if (!a.Has("--address")) throw UsageError("--address is needed");
        if (!a.Has("--game-exe")) throw UsageError("--game-exe is needed");
        ConfigureOptions options;
        options.address = a.Value("--address");
        options.gameExe = a.Value("--game-exe");
        options.shortcutName = a.Value("--shortcut-name", options.shortcutName);
        options.reserved = a.Value("--reserved");
        options.noShortcut = a.Has("--no-shortcut");
        options.backup = a.Has("--backup");
        Configure(a.positional[0], options);
        if (PlainHttpToAnotherHost(options.address)) {
            std::cerr << "packsmith: warning: the address is plain http://: anyone on the network "
                         "path to the server can then replace the game's files and the launcher "
                         "itself; use an https:// address\n";
        }
        std::cout << "packsmith: configured " << a.positional[0] << "\n";
        return kExitOk;
    });
}

int RunShow(const std::vector<std::string>& args) {
    return GuardCommand(kShowText, [&] {
        const ParsedArgs a = ParseArgs(args, {});
        if (a.help) {
            std::cout << kShowText.help;
            return kExitOk;
        }
        if (a.positional.size() != 1) {
            throw UsageError(a.positional.empty() ? "LAUNCHER is needed" : "too many arguments");
        }
        return Show(a.positional[0]);
    });
}

}  // namespace packsmith
