// korvessa-skin-generator SKIN_DIR: draws every picture of the default skin into
// SKIN_DIR (the backdrop and buttons of the image pack, the form's pictures, the
// icon). Where the controls sit and which files they name come from the
// folder's MainForm.txt and pack.txt; the drawings themselves are made here.
#include <QDir>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <set>
#include <utility>

#include "Backdrop.h"
#include "Buttons.h"
#include "Emblem.h"
#include "Fonts.h"
#include "Layout.h"
#include "Paint.h"
#include "ProgressBars.h"

namespace skin {
namespace {

void Save(const QImage& image, const QString& path, PngKind kind) {
    // Creates the parent folder (such as pictures/) before writing, then prints the path relative
    // to the current directory.
    QDir().mkpath(QFileInfo(path).path());
    SavePng(image, path, kind);
    std::printf("%s\n", qPrintable(QDir::current().relativeFilePath(path)));
}

void DrawFormButtons(const Layout& l, const korv::FormObject& c, const Fonts& fonts) {
    std::set<std::string> drawn;  // Picture and UpPict name the same file
    const QSize size = l.Rect(c.name).size();
    // Only the over picture animates: it glows while the pointer rests on it.
    const int animated = int(c.Int("FramesCount", 1));
    const std::pair<const char*, State> pictures[] = {
        {"Picture", State::Up},    {"UpPict", State::Up},        {"OverPict", State::Over},
        {"DownPict", State::Down}, {"DisPict", State::Disabled},
    };
    for (const auto& [property, state] : pictures) {
        const std::string file = c.Text(property);
        // Skips properties the form leaves empty and files already written, so a file named twice
        // is drawn once, for its first property.
        if (file.empty() || !drawn.insert(file).second) continue;
        // Only the over picture gets FramesCount frames, and it defaults to 1 when the form has no
        // FramesCount; several frames go into a strip FramesCount control heights tall, the shape
        // ButtonCore::Preprocess checks.
        const int n = state == State::Over ? animated : 1;
        const std::vector<QImage> frames = ButtonFrames(c.name, state, size, n, fonts);
        Save(n > 1 ? XorStrip(frames) : frames.front(),
             l.dir + "pictures/" + QString::fromStdString(file), PngKind::Rgba);
    }
}

void DrawFormBar(const Layout& l, const korv::FormObject& c) {
    const QSize size = l.Rect(c.name).size();
    // The peak picture is always 49 px wide and 2 px shorter than the bar.
    const QSize peak(49, size.height() - 2);
    // The bar's end falls at the peak's centre minus PeakOffsetX: an offset of 4 gives 24.5 - 4 =
    // 20.5, and the result is kept within [0, 48].
    const qreal peakEnd =
        std::clamp(peak.width() / 2.0 - c.Int("PeakOffsetX"), 0.0, peak.width() - 1.0);
    const BarPictures b = DrawProgressBar(size, peak, peakEnd);
    const auto save = [&](const char* property, const QImage& image, PngKind kind) {
        Save(image, l.dir + "pictures/" + QString::fromStdString(c.Text(property)), kind);
    };
    // The background and the bar are written without alpha; the decoration and the peak keep it.
    save("Background", b.background, PngKind::Rgb);
    save("Bar", b.bar, PngKind::Rgb);
    save("Decoration", b.decoration, PngKind::Rgba);
    save("Peak", b.peak, PngKind::Rgba);
}

void DrawPackButtons(const Layout& l, const Fonts& fonts) {
    const struct {
        int id;
        Command command;
        State state;
    } buttons[] = {
        {50, Command::FullCheck, State::Disabled}, {51, Command::FullCheck, State::Up},
        {52, Command::FullCheck, State::Over},     {53, Command::Start, State::Disabled},
        {54, Command::Start, State::Up},           {55, Command::Start, State::Over},
    };
    // The Arabic pictures are numbered 100 above the English ones (50 to 55 and 150 to 155), and
    // both take their size from the form's StartBtn and FullCheckBtn.
    for (const auto& [language, offset] :
         {std::pair{Language::English, 0}, {Language::Arabic, 100}}) {
        for (const auto& b : buttons) {
            const QSize size =
                l.Rect(b.command == Command::Start ? "StartBtn" : "FullCheckBtn").size();
            Save(DrawCommand(b.command, language, b.state, size, fonts), l.PackFile(b.id + offset),
                 PngKind::Rgba);
        }
    }
}

int Run(const QString& dir) {
    const Layout l = ReadLayout(dir);
    const Fonts fonts = LoadFonts();
    // The backdrop is the pack's picture number -1.
    Save(DrawBackdrop(l, fonts), l.PackFile(-1), PngKind::Rgba);
    // Only TImgBtn and TALProgressBar controls get pictures; other classes are skipped.
    for (const korv::FormObject& c : l.form.children) {
        if (c.className == "TImgBtn") DrawFormButtons(l, c, fonts);
        if (c.className == "TALProgressBar") DrawFormBar(l, c);
    }
    DrawPackButtons(l, fonts);
    Save(DrawIcon(256), l.dir + "icon.png", PngKind::Rgba);
    return 0;
}

}  // namespace
}  // namespace skin

int main(int argc, char** argv) {
    // Drawing needs no screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Exit codes: 2 for a wrong argument count, 1 for any error while drawing, 0 on success.
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvessa-skin-generator SKIN_DIR\n");
        return 2;
    }
    try {
        return skin::Run(QString::fromLocal8Bit(argv[1]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvessa-skin-generator: %s\n", e.what());
        return 1;
    }
}
