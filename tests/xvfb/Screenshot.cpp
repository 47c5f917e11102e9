/*
 * Reads what an X display shows by running command-line tools and parsing their text output: xshot
 * for a PNG screenshot, xwininfo for one window's rectangle by title, and xdotool with xprop for
 * the mapped client windows and which of them is transient. Each helper runs its tools again
 * through RunProcess on every call, so a result reflects the display at that moment, and an empty
 * result means nothing matched then.
 */
#include "tests/xvfb/Screenshot.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "tests/support/Subprocess.h"

namespace korv::test {

Screenshot Screenshot::Take(const std::string& display, const std::string& path) {
    // The display reaches xshot through env's DISPLAY= setting, not as an argument.
    const auto shot = RunProcess({"env", "DISPLAY=" + display, KORV_XSHOT, path});
    Screenshot out;
    // A non-zero exit and an unreadable file both throw, and the message carries the tool's
    // output. Because || stops early, the load is not tried after a failed run.
    if (shot.exitCode != 0 || !out.image_.load(QString::fromStdString(path), "PNG")) {
        throw std::runtime_error("xshot " + path + " failed: " + shot.out + shot.err);
    }
    // RGB32 gives every pixel the same QRgb layout whatever the PNG stored, which ColourDistance
    // relies on when it compares channels.
    out.image_ = out.image_.convertToFormat(QImage::Format_RGB32);
    out.path_ = path;
    return out;
}

std::optional<QRect> FindWindow(const std::string& display, const std::string& title) {
    // xwininfo's line for a window: 0x400006 "TITLE": ("res" "class")  800x600+112+84  +112+84
    const auto tree = RunProcess({"xwininfo", "-display", display, "-root", "-children"});
    // The title must sit inside quotes and be followed by the class list, so a longer title that
    // only starts with this one does not match.
    const std::string named = "\"" + title + "\": (\"";
    // Each occurrence is tried in turn, and the first one whose line parses wins.
    for (size_t at = tree.out.find(named); at != std::string::npos;
         at = tree.out.find(named, at + 1)) {
        // On a last line with no newline, lineEnd is npos and substr takes the rest.
        const size_t lineEnd = tree.out.find('\n', at);
        const std::string line = tree.out.substr(at, lineEnd - at);
        int width = 0, height = 0, x = 0, y = 0;
        // For ("res" "class")  800x600+112+84, skipping the three characters of ")  " leaves
        // 800x600+112+84, which gives width 800, height 600, x 112 and y 84.
        const size_t geometry = line.find(")  ");
        if (geometry != std::string::npos &&
            std::sscanf(line.c_str() + geometry + 3, "%dx%d+%d+%d", &width, &height, &x, &y) == 4) {
            return QRect(x, y, width, height);
        }
    }
    return std::nullopt;
}

std::vector<ClientWindow> ClientWindows(const std::string& display, const std::string& title) {
    std::vector<ClientWindow> windows;
    const auto found = RunProcess({"env", "DISPLAY=" + display, "xdotool", "search",
                                   "--onlyvisible", "--name", "^" + title + "$"});
    std::istringstream ids(found.out);
    for (std::string id; ids >> id;) {
        const std::string props = WindowProperties(display, id, {"WM_CLASS", "WM_TRANSIENT_FOR"});
        // Windows without WM_CLASS are skipped.
        if (props.find("WM_CLASS(STRING)") == std::string::npos) continue;
        // --shell: X=, Y=, WIDTH=, HEIGHT= lines, on the root's coordinates.
        const auto geometry = RunProcess(
            {"env", "DISPLAY=" + display, "xdotool", "getwindowgeometry", "--shell", id});
        int x = 0, y = 0, width = 0, height = 0;
        std::istringstream lines(geometry.out);
        // Each line is tried against all four patterns. sscanf writes nothing when the literal
        // prefix differs, so each field comes from its own line, and a field that is missing stays
        // 0.
        for (std::string line; std::getline(lines, line);) {
            std::sscanf(line.c_str(), "X=%d", &x);
            std::sscanf(line.c_str(), "Y=%d", &y);
            std::sscanf(line.c_str(), "WIDTH=%d", &width);
            std::sscanf(line.c_str(), "HEIGHT=%d", &height);
        }
        // A window counts as transient when xprop printed WM_TRANSIENT_FOR.
        windows.push_back({id, QRect(x, y, width, height),
                           props.find("WM_TRANSIENT_FOR(WINDOW)") != std::string::npos});
    }
    return windows;
}

std::optional<WindowPair> FindWindowPair(const std::string& display, const std::string& title) {
    const auto windows = ClientWindows(display, title);
    // There must be exactly two windows, and exactly one of them transient. Three windows, or two
    // that are both non-transient, give nullopt.
    if (windows.size() != 2 || windows[0].transient == windows[1].transient) return std::nullopt;
    // The transient window is the foreground, and the other is the backdrop.
    return windows[0].transient ? WindowPair{windows[1], windows[0]}
                                : WindowPair{windows[0], windows[1]};
}

std::string WindowProperties(const std::string& display, const std::string& id,
                             const std::vector<std::string>& names) {
    std::vector<std::string> argv{"xprop", "-display", display, "-id", id};
    // Property names follow -id, so xprop prints only those properties.
    argv.insert(argv.end(), names.begin(), names.end());
    return RunProcess(argv).out;
}

int ColourDistance(QRgb a, QRgb b) {
    // Alpha is ignored. For example, (10,200,30) against (20,190,90) gives max(10,10,60) = 60.
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

}  // namespace korv::test
