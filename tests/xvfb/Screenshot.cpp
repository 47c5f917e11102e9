#include "tests/xvfb/Screenshot.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/Subprocess.h"

namespace korv::test {

Screenshot Screenshot::Take(const std::string& display, const std::string& path) {
    const auto shot = RunProcess({"env", "DISPLAY=" + display, KORV_XSHOT, path});
    Screenshot out;
    if (shot.exitCode != 0 || !out.image_.load(QString::fromStdString(path), "PNG")) {
        throw std::runtime_error("xshot " + path + " failed: " + shot.out + shot.err);
    }
    out.image_ = out.image_.convertToFormat(QImage::Format_RGB32);
    out.path_ = path;
    return out;
}

std::optional<QRect> FindWindow(const std::string& display, const std::string& title) {
    // xwininfo's line for a window: 0x400006 "TITLE": ("res" "class")  800x600+112+84  +112+84
    const auto tree = RunProcess({"xwininfo", "-display", display, "-root", "-children"});
    const std::string named = "\"" + title + "\": (\"";
    for (size_t at = tree.out.find(named); at != std::string::npos;
         at = tree.out.find(named, at + 1)) {
        const size_t lineEnd = tree.out.find('\n', at);
        const std::string line = tree.out.substr(at, lineEnd - at);
        int width = 0, height = 0, x = 0, y = 0;
        const size_t geometry = line.find(")  ");
        if (geometry != std::string::npos &&
            std::sscanf(line.c_str() + geometry + 3, "%dx%d+%d+%d", &width, &height, &x, &y) == 4) {
            return QRect(x, y, width, height);
        }
    }
    return std::nullopt;
}

int ColourDistance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                     std::abs(qBlue(a) - qBlue(b))});
}

}  // namespace korv::test
