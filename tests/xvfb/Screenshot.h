#pragma once
// What the tests read off their X display: screenshots, and where a window is.

#include <QImage>
#include <QRect>
#include <optional>
#include <string>
#include <vector>

namespace korv::test {

class Screenshot {
  public:
    // Runs xshot on display. Throws std::runtime_error when it fails.
    static Screenshot Take(const std::string& display, const std::string& path);

    const QImage& Image() const { return image_; }
    const std::string& Path() const { return path_; }

  private:
    QImage image_;
    std::string path_;
};

// The rectangle of the first top-level window of that title on display, once it
// is mapped.
std::optional<QRect> FindWindow(const std::string& display, const std::string& title);

// One top-level client window of the launcher as the X server shows it.
struct ClientWindow {
    std::string id;  // as xdotool and xprop take it
    QRect rect;      // on the screen
    bool transient;  // owned by another window (WM_TRANSIENT_FOR)
};

// The mapped client windows of that title (those with a WM_CLASS) on display.
std::vector<ClientWindow> ClientWindows(const std::string& display, const std::string& title);

// The launcher's two windows: the backdrop and the foreground it owns.
struct WindowPair {
    ClientWindow backdrop, foreground;
};

// The pair of that title, once both are mapped.
std::optional<WindowPair> FindWindowPair(const std::string& display, const std::string& title);

// xprop's lines for those properties of a window.
std::string WindowProperties(const std::string& display, const std::string& id,
                             const std::vector<std::string>& names);

// The largest difference between the channels of two colours.
int ColourDistance(QRgb a, QRgb b);

}  // namespace korv::test
