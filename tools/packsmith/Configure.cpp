/*
 * Implements the configure and show commands on a launcher binary's resource archive. Configure
 * first checks the command-line texts and turns them into the six UTF-16 records in
 * SettingsRecordsFor. NetworkRecordFor then merges the network options with the record the
 * launcher already carries, and the encoded settings block replaces that one resource through
 * ResourceArchiveWriter. Every UsageError is raised before the writer loads the file. Show prints
 * DescribeLauncher's listing of resources, decoded settings and skin, then fails when the stored
 * network record does not decode. The plain-http warning is printed only after a successful write.
 */
#include "tools/packsmith/Configure.h"

#include <cctype>
#include <iostream>
#include <optional>

#include "config/NetworkRecord.h"
#include "platform/FileHandle.h"
#include "platform/Text.h"
#include "tools/packsmith/Cli.h"
#include "tools/packsmith/Commands.h"
#include "tools/packsmith/ShowText.h"
#include "tools/packsmith/Skin.h"

namespace packsmith {

namespace {

using korv::UnicodeString;

// The synopsis is printed after a usage error and the help for --help, both through GuardCommand.
constexpr CommandText kConfigureText{
    "configure",
    "packsmith configure LAUNCHER --address URL --game-exe PATH [--shortcut-name NAME] "
    "[--no-shortcut] [--backup] [--reserved TEXT] [--retries N] [--mirror URL]... "
    "[--no-mirrors] [--limit-rate RATE] [--no-batch] [--batch]",
    R"(usage: packsmith configure LAUNCHER --address URL --game-exe PATH
                           [--shortcut-name NAME] [--no-shortcut] [--backup]
                           [--reserved TEXT] [--retries N] [--mirror URL]...
                           [--no-mirrors] [--limit-rate RATE]
                           [--no-batch] [--batch]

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

Network options, kept in a record older launchers skip; each one not given
keeps what LAUNCHER carries (a new launcher: the default in brackets):
  --retries N           retry a request that failed for a passing reason
                        (reset, time-out, stall, HTTP 408, 429, 500, 502,
                        503, 504) up to N more times, at most 100 [0]
  --mirror URL          take the files from URL when the server and the
                        mirrors before it failed; repeatable, tried in the
                        order given, replaces the stored list; must end
                        with "/" [none]
  --no-mirrors          remove the stored mirrors
  --limit-rate RATE     receive at most RATE bytes per second; K, M and G
                        count 1024s as in curl (2M = 2097152); 0 or none:
                        no limit [none]
  --no-batch            small files by single GETs of <path>.bz2?<md5>, for
                        a server of static files behind any cache
  --batch               small files in download.php batches [the default]
  -h, --help            show this help

Refused (exit 2, LAUNCHER untouched): an address without the trailing "/" (the
launcher would exit at start), a game executable that is absolute or holds ".."
or ":", a shortcut name holding "/" or "\", a mirror that is not an http://
or https:// address ending with "/", a rate curl would not take, more than
100 retries.
A network record that LAUNCHER carries but that is malformed is refused (exit
1) unless the four network settings are all given.
A plain http:// address (other than one of this machine) is written with a
warning: anyone on the network path to the server can then replace the game's
files and the launcher itself; https:// protects both.

A signed launcher (a Windows executable with an Authenticode signature) is
refused (exit 1, LAUNCHER untouched): new resources would break its
signature. Configure the unsigned launcher, then sign it.

Exit status: 0 on success, 1 when LAUNCHER cannot be read or written or is
signed, 2 for wrong arguments.
)"};

// show takes no options besides -h/--help.
constexpr CommandText kShowText{"show", "packsmith show LAUNCHER",
                                R"(usage: packsmith show LAUNCHER

Lists the resources the binary LAUNCHER carries (type, id or name, size) and
decodes its settings block (RCDATA 64832): the six records, the two
switches the launcher derives from them and the network settings (retries,
mirrors, speed limit, static-only mode). A binary without a resource archive
or without a settings block is reported as such. A signed Windows executable
is read through its signature, which is reported with its size.

Then the skin: the image pack (RCDATA 1) with the result of its check and,
in the order of its table, each entry's id, aux, offset and image size (from
the PNG header; an entry hidden by a later one with the same id is marked),
the form (RCDATA "TMAINFORM"), the icon (RCDATA "MAINICON") with its size,
and the form's pictures (RCDATA named "*.png") with their sizes.

Options:
  -h, --help  show this help

Exit status: 0 when LAUNCHER was read, 1 when it cannot be read or carries a
malformed network record (the launcher would refuse to start), 2 for wrong
arguments.
)"};

// The longest text a record may hold, counted in UTF-16 code units; this is the 65535 named in the
// messages.
constexpr size_t kMaxRecordUnits = 0xFFFF;

// A command-line text as UTF-16, refused when it is not valid UTF-8, holds a
// control character or cannot fit a record.
UnicodeString RecordText(const std::string& option, const std::string& value) {
    // Validity is checked first, so Utf8ToUtf16 is only given well-formed input. An empty value
    // passes here; callers that need a text check for that themselves.
    if (!korv::IsValidUtf8(value)) throw UsageError(option + " is not valid UTF-8");
    const UnicodeString text = korv::Utf8ToUtf16(value);
    for (char16_t c : text) {
        if (IsControl(c)) throw UsageError(option + " holds a control character");
    }
    // The length counts UTF-16 units, not bytes or characters: 40000 characters outside the Basic
    // Multilingual Plane take 80000 units and are refused.
    if (text.size() > kMaxRecordUnits) {
        throw UsageError(option + " is longer than 65535 UTF-16 code units");
    }
    return text;
}

// Separators are turned into "\" before any check, so "bin/game.exe" is stored as "bin\game.exe",
// and both the folder test and the trailing-separator test see a single form.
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
    // A path ending in a separator, such as "bin/", names a folder rather than a file.
    if (path.back() == u'\\')
        throw UsageError("--game-exe names a folder, not a file: '" + value + "'");
    return path;
}

// "." and ".." are refused along with the empty name because they name folders, not files.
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
    // The host ends at the first "/", "?" or "#"; any user info before the last "@" is dropped
    // next.
    host = host.substr(0, host.find_first_of("/?#"));
    if (const size_t at = host.rfind('@'); at != std::string_view::npos) {
        host = host.substr(at + 1);
    }
    // The bracketed IPv6 loopback is tested before the port is cut, because the colon cut below
    // would split it.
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

// Turns the numeric resource types into the names show prints; any other type is printed as "TYPE
// n".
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
    // The label is padded to 16 columns and followed by the raw record and the flag the launcher
    // derives from it; for example, the record "1" for Backup prints "true (backup on)".
    return Padded(std::string("  ") + label, 16) + Quoted(record) + " -> " +
           (on ? "true (" : "false (") + (on ? onMeaning : offMeaning) + ")\n";
}

// Names the options that, given together, let configure replace a malformed stored network record
// instead of refusing it.
constexpr char kReplaceNetwork[] =
    "give --retries, --mirror or --no-mirrors, --limit-rate and --batch or --no-batch to "
    "replace it";

// The network record to write: the stored one as it is when no network option
// is given (a newer packsmith's record included), otherwise the stored policy
// with the options put over it; none for the default policy.
std::optional<UnicodeString> NetworkRecordFor(const std::filesystem::path& launcher,
                                              const NetworkFlags& flags) {
    // The archive is only read, and only inside this block; when the settings block or its network
    // record is missing, stored stays empty.
    std::optional<UnicodeString> stored;
    {
        const korv::ResourceArchive archive{launcher};
        if (const auto block = archive.Find(korv::RT_RCDATA, korv::kSettingsResource)) {
            if (const auto records = korv::DecodeSettingsBlock(*block)) stored = records->network;
        }
    }
    korv::NetworkPolicy policy;
    // The stored record is decoded only when some of its settings must be kept. When all of them
    // are given, a malformed stored record is simply replaced.
    if (stored && !flags.Complete()) {
        try {
            policy = korv::DecodeNetworkRecord(*stored);
        } catch (const korv::NetworkRecordError& e) {
            throw Failure(korv::PathToUtf8(launcher) + ": " + e.what() +
                          "; the launcher would refuse to start; " + kReplaceNetwork);
        }
    }
    // With no network option, the stored record goes back unchanged, and an absent one stays
    // absent.
    if (!flags.Any()) return stored;
    policy = ApplyNetworkFlags(policy, flags);
    // A result equal to the default policy writes no network record at all; for example,
    // "--retries 0 --no-mirrors --limit-rate 0 --batch" drops a stored one.
    if (policy == korv::NetworkPolicy{}) return std::nullopt;
    UnicodeString record = korv::EncodeNetworkRecord(policy);
    // Only the mirror list can push the encoded record past the limit, which is why the message
    // names the mirrors.
    if (record.size() > kMaxRecordUnits) {
        throw UsageError("the mirrors do not fit the settings block: a record holds " +
                         std::to_string(kMaxRecordUnits) + " UTF-16 code units");
    }
    return record;
}

std::string NetworkDescription(const korv::NetworkPolicy& policy) {
    std::string out = "  Retries       " + std::to_string(policy.retries) +
                      (policy.retries == 0 ? " (one attempt per request)\n" : "\n");
    if (policy.mirrors.empty()) out += "  Mirrors       none\n";
    for (const std::string& mirror : policy.mirrors) {
        out += "  Mirror        " + Quoted(korv::Utf8ToUtf16(mirror)) + "\n";
    }
    // A rate of 0 prints "none". Any other rate prints its formatted form followed by the exact
    // byte count.
    out += "  LimitRate     " +
           (policy.limitRate == 0 ? std::string("none")
                                  : korv::FormatRate(policy.limitRate) + " (" +
                                        std::to_string(policy.limitRate) + " bytes per second)") +
           "\n";
    out += std::string("  NoBatch       ") +
           (policy.noBatch ? "true (single GETs of <path>.bz2?<md5>)"
                           : "false (small files in download.php batches)") +
           "\n";
    return out;
}

std::string SettingsDescription(std::string_view stored) {
    const std::string heading = "Settings (RCDATA " + std::to_string(korv::kSettingsResource) +
                                ", " + std::to_string(stored.size()) + " bytes):\n";
    // Decoding fails only when the block is shorter than its records claim; in that case nothing
    // else is shown.
    const std::optional<korv::SettingsRecords> r = korv::DecodeSettingsBlock(stored);
    if (!r) {
        return heading +
               "  damaged: shorter than its records claim; the launcher would refuse to start\n";
    }
    // The flags come from the launcher's own rule; the network record is judged below.
    korv::SettingsRecords six = *r;
    // The network record is dropped before the switches are derived, so a malformed network record
    // does not stop the six records and flags from printing. It is decoded on its own below.
    six.network.reset();
    const korv::Settings settings = korv::Settings::FromRecords(six, 0);
    std::string out = heading;
    out += "  Reserved      " + Quoted(r->reserved) + "\n";
    out += "  Address       " + Quoted(r->address) + "\n";
    out += "  ShortcutName  " + Quoted(r->shortcutName) + "\n";
    out += SwitchLine("NoShortcut", r->noShortcut, settings.NoShortcut, "no desktop shortcut",
                      "creates the desktop shortcut");
    out += SwitchLine("Backup", r->backup, settings.Backup, "backup on", "backup off");
    out += "  GameExe       " + Quoted(r->gameExe) + "\n";
    // A block without a network record is described as the default policy.
    try {
        out += NetworkDescription(r->network ? korv::DecodeNetworkRecord(*r->network)
                                             : korv::NetworkPolicy{});
    } catch (const korv::NetworkRecordError& e) {
        out += "  Network       malformed: " + korv::EscapeControls(e.what()) +
               "; the launcher would refuse to start\n";
    }
    // The same rule SettingsRecordsFor applies to --address, here only reported for a block that
    // is already stored.
    if (r->address.empty() || r->address.back() != u'/') {
        out += "  warning: the address does not end with \"/\"; the launcher would exit at start\n";
    }
    return out;
}

// The full description is printed before the check, so a malformed network record still shows
// everything. Only the exit status then changes to failure through GuardCommand. A missing or
// damaged settings block still returns 0.
int Show(const std::string& launcher) {
    const korv::ResourceArchive archive{std::filesystem::path(launcher)};
    std::cout << DescribeLauncher(launcher, archive);
    // Described above; the status says the launcher would not start.
    if (const auto block = archive.Find(korv::RT_RCDATA, korv::kSettingsResource)) {
        const auto records = korv::DecodeSettingsBlock(*block);
        if (records && records->network) {
            try {
                korv::DecodeNetworkRecord(*records->network);
            } catch (const korv::NetworkRecordError& e) {
                throw Failure(launcher + ": " + e.what() + "; the launcher would refuse to start");
            }
        }
    }
    return kExitOk;
}

}  // namespace

// All checks run here, before any file is opened. The two switches are stored as the texts "1" and
// "0".
korv::SettingsRecords SettingsRecordsFor(const ConfigureOptions& options) {
    korv::SettingsRecords r;
    r.address = RecordText("--address", options.address);
    // This test also catches an empty --address, since an empty text has no last character.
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

// The order matters: usage errors first, then reading the stored network record, which may raise
// Failure, and only then loading and saving the binary. A rejected call therefore leaves LAUNCHER
// as it was. Set replaces only the settings resource.
void Configure(const std::filesystem::path& launcher, const ConfigureOptions& options) {
    korv::SettingsRecords records = SettingsRecordsFor(options);
    records.network = NetworkRecordFor(launcher, options.network);
    const std::string block = korv::EncodeSettingsBlock(records);
    korv::ResourceArchiveWriter writer = korv::ResourceArchiveWriter::Load(launcher);
    writer.Set(korv::RT_RCDATA, korv::kSettingsResource, block);
    writer.Save(launcher);
}

// A non-zero SignatureSize means a certificate table at the end of the file. When Signed() is true
// and that size is 0, the header names a table that is not there, which is reported as damaged.
std::string DescribeLauncher(const std::string& name, const korv::ResourceArchive& archive) {
    std::string out = name + ": " + std::to_string(archive.FileSize()) + " bytes";
    if (archive.SignatureSize() > 0) {
        out += ", signed (certificate table " + std::to_string(archive.SignatureSize()) + " bytes)";
    } else if (archive.Signed()) {
        out += ", names a certificate table that is not at the end of the file (damaged signature)";
    }
    // Without an archive the description ends here, with no settings or skin section.
    if (!archive.HasArchive()) {
        return out + ", no resource archive: no resources and no settings block\n";
    }
    const auto& entries = archive.List();
    out += ", program " + std::to_string(archive.ProgramBytes().size()) + " bytes, " +
           std::to_string(entries.size()) + (entries.size() == 1 ? " resource" : " resources") +
           "\n";
    for (const korv::ResourceEntry& e : entries) {
        // Named entries are printed quoted; all others by their numeric id.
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

// The six configure options come first, followed by the shared network options and their clearing
// forms.
int RunConfigure(const std::vector<std::string>& args) {
    return GuardCommand(kConfigureText, [&] {
        std::vector<OptionSpec> optionList = {
            {"--address", true}, {"--game-exe", true}, {"--shortcut-name", true},
            {"--no-shortcut"},   {"--backup"},         {"--reserved", true}};
        for (OptionSpec& o : NetworkOptionsWithClears()) optionList.push_back(std::move(o));
        const ParsedArgs a = ParseArgs(args, optionList);
        // The help test comes before the positional checks, so "configure --help" works without
        // LAUNCHER.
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
        // The default shortcut name comes from ConfigureOptions' own member initialiser.
        options.shortcutName = a.Value("--shortcut-name", options.shortcutName);
        options.reserved = a.Value("--reserved");
        options.noShortcut = a.Has("--no-shortcut");
        options.backup = a.Has("--backup");
        options.network = ReadNetworkFlags(a);
        // The warning comes after Configure, so it is printed only when the launcher was actually
        // written.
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
        // An empty option list means any option other than -h/--help is a usage error.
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
