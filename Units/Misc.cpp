#include "Misc.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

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
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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

bool SafeLinkName(const UnicodeString& name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    for (char16_t c : name) {
        if (c == u'/' || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

// Written whole or not at all; executable, as desktops want launchers to be.
bool WriteEntry(const std::string& path, const std::string& text, mode_t mode) {
    try {
        AtomicReplace(path, text, mode);
        return true;
    } catch (const std::exception&) {
        return false;
    }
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
                             const std::string& iconPath) {
    std::string s = "[Desktop Entry]\n";
    s += "Type=Application\n";
    s += "Version=1.0\n";
    s += "Name=" + EscapeValue(Utf16ToUtf8(linkName)) + "\n";
    s += "Comment=" + EscapeValue(Utf16ToUtf8(description)) + "\n";
    // Native paths: a "\\" here is part of a name, not a separator.
    s += "Exec=" + ExecArgument(Utf16ToUtf8(target)) + "\n";
    s += "Path=" + EscapeValue(Utf16ToUtf8(workDir)) + "\n";
    if (!iconPath.empty()) s += "Icon=" + EscapeValue(iconPath) + "\n";
    s += "Terminal=false\n";
    s += "Categories=Game;\n";
    s += "StartupWMClass=" + std::string(kDesktopId) + "\n";
    return s;
}

void CreateDesktopIcon(const UnicodeString& target, const UnicodeString& linkName,
                       const UnicodeString& workDir, const UnicodeString& description,
                       const DesktopPlaces& places, std::string_view iconPng) {
    // The name comes from the settings block and becomes a file name: nothing
    // in it may lead out of the desktop folder.
    if (!SafeLinkName(linkName)) return;
    std::string iconPath;
    if (!iconPng.empty() && ForceDirectories(Utf8ToUtf16(places.icons))) {
        const std::string icon = places.icons + "/" + kDesktopId + ".png";
        if (WriteEntry(icon, std::string(iconPng), 0644)) iconPath = icon;
    }
    const std::string text = DesktopEntryText(target, linkName, workDir, description, iconPath);
    if (places.desktop) {
        WriteEntry(*places.desktop + "/" + Utf16ToUtf8(linkName) + ".desktop", text, 0755);
    }
    if (ForceDirectories(Utf8ToUtf16(places.applications))) {
        WriteEntry(places.applications + "/" + kDesktopId + ".desktop", text, 0755);
    }
}

void CreateDesktopIcon(UnicodeString Target, UnicodeString LinkName, UnicodeString WorkDir,
                       UnicodeString Description) {
    const auto icon = ExecutableArchive().Find(RT_RCDATA, kIconResource);
    CreateDesktopIcon(Target, LinkName, WorkDir, Description, DesktopPlaces::FromEnvironment(),
                      icon ? *icon : std::string_view());
}

}  // namespace korv
