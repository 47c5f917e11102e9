#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Misc.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/ResourceArchive.h"

namespace korv {

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// XDG_DESKTOP_DIR from user-dirs.dirs: "$HOME/Desktop" or an absolute path.
std::optional<std::string> UserDirsDesktop(const std::string& configHome, const std::string& home) {
    std::ifstream in(configHome + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_DESKTOP_DIR=\"";
        if (line.rfind(key, 0) != 0) continue;
        const auto end = line.rfind('"');
        if (end <= key.size()) return std::nullopt;
        std::string value = line.substr(key.size(), end - key.size());
        if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
        if (value.empty() || value[0] != '/') return std::nullopt;
        return value;
    }
    return std::nullopt;
}

bool IsDirectory(const std::string& path) {
    return DirectoryExists(PathFromUtf8(path));
}

// The string escapes every value of a Desktop Entry goes through.
std::string EscapeValue(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// One Exec argument: always quoted; inside the quotes '"', '`', '$' and '\'
// take a backslash, and '%' is doubled, before the value's own escapes.
std::string ExecArgument(std::string_view path) {
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return EscapeValue(quoted);
}

// Written whole or not at all; executable, as desktops want launchers to be.
bool WriteEntry(const std::string& path, const std::string& text, mode_t mode) {
    try {
        AtomicReplace(PathFromUtf8(path), text, mode);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A regular file's first 64 KiB; empty for anything else (a FIFO must not
// hold the start-up).
std::string ReadSmallFile(const std::string& path) {
    FileHandle file = FileHandle::OpenRead(PathFromUtf8(path));
    if (!file || !file.IsRegular()) return {};
    std::string text(64 * 1024, '\0');
    size_t have = 0;
    while (have < text.size()) {
        const int64_t n = file.Read(text.data() + have, text.size() - have);
        if (n <= 0) break;
        have += static_cast<size_t>(n);
    }
    text.resize(have);
    return text;
}

bool HasLine(const std::string& text, const std::string& line) {
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (text.compare(start, end - start, line) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

DesktopPlaces DesktopPlaces::FromEnvironment() {
    DesktopPlaces p;
    const std::string home = Env("HOME");
    std::string config = Env("XDG_CONFIG_HOME");
    if (config.empty() || config[0] != '/') config = home + "/.config";
    std::string data = Env("XDG_DATA_HOME");
    if (data.empty() || data[0] != '/') data = home + "/.local/share";
    const std::string desktop = UserDirsDesktop(config, home).value_or(home + "/Desktop");
    if (!home.empty() && IsDirectory(desktop)) p.desktop = desktop;
    p.applications = data + "/applications";
    p.icons = data + "/icons/hicolor/256x256/apps";
    return p;
}

std::string DesktopEntryText(const UnicodeString& target, const UnicodeString& linkName,
                             const UnicodeString& workDir, const UnicodeString& description,
                             const std::string& iconPath, const std::string& desktopId,
                             const std::vector<std::string>& arguments) {
    std::string s = "[Desktop Entry]\n";
    s += "Type=Application\n";
    s += "Version=1.0\n";
    s += "Name=" + EscapeValue(Utf16ToUtf8(linkName)) + "\n";
    s += "Comment=" + EscapeValue(Utf16ToUtf8(description)) + "\n";
    // Native paths: a "\\" here is part of a name, not a separator.
    s += "Exec=" + ExecArgument(Utf16ToUtf8(target));
    for (const std::string& argument : arguments) s += " " + ExecArgument(argument);
    s += "\n";
    s += "Path=" + EscapeValue(Utf16ToUtf8(workDir)) + "\n";
    if (!iconPath.empty()) s += "Icon=" + EscapeValue(iconPath) + "\n";
    s += "Terminal=false\n";
    s += "Categories=Game;\n";
    s += "StartupWMClass=" + EscapeValue(desktopId) + "\n";
    return s;
}

void CreateDesktopIcon(const UnicodeString& target, const UnicodeString& linkName,
                       const UnicodeString& workDir, const UnicodeString& description,
                       const DesktopPlaces& places, std::string_view iconPng,
                       const std::vector<std::string>& arguments) {
    // The name comes from the settings block and becomes a file name: nothing
    // in it may lead out of the desktop folder.
    if (!IsSafeLinkName(linkName)) return;
    const std::string id = DesktopId(Utf16ToUtf8(workDir));
    std::string iconPath;
    if (!iconPng.empty() && ForceDirectories(Utf8ToUtf16(places.icons))) {
        const std::string icon = places.icons + "/" + id + ".png";
        if (WriteEntry(icon, std::string(iconPng), 0644)) iconPath = icon;
    }
    const std::string text =
        DesktopEntryText(target, linkName, workDir, description, iconPath, id, arguments);
    if (places.desktop) {
        WriteEntry(*places.desktop + "/" + Utf16ToUtf8(linkName) + ".desktop", text, 0755);
    }
    if (ForceDirectories(Utf8ToUtf16(places.applications)) &&
        WriteEntry(places.applications + "/" + id + ".desktop", text, 0755)) {
        // Earlier versions named every folder's entry the same; that one goes
        // once this folder has its own, and only if it starts this launcher.
        const std::string legacy = places.applications + "/" + kDesktopId + ".desktop";
        if (HasLine(ReadSmallFile(legacy), "Exec=" + ExecArgument(Utf16ToUtf8(target)))) {
            RemoveFile(PathFromUtf8(legacy));
            RemoveFile(PathFromUtf8(places.icons + "/" + kDesktopId + ".png"));
        }
    }
}

void CreateDesktopIcon(UnicodeString Target, UnicodeString LinkName, UnicodeString WorkDir,
                       UnicodeString Description, const std::vector<std::string>& Arguments) {
    const auto icon = ExecutableArchive().Find(RT_RCDATA, kIconResource);
    CreateDesktopIcon(Target, LinkName, WorkDir, Description, DesktopPlaces::FromEnvironment(),
                      icon ? *icon : std::string_view(), Arguments);
}

}  // namespace korv
