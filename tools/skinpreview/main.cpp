// korvessa-skin-preview SKIN_DIR OUT.png [--language 0|100]: saves a picture
// of the launcher's window as the skin in SKIN_DIR draws it.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "tools/skinpreview/SkinPreview.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: korvessa-skin-preview SKIN_DIR OUT.png [--language 0|100]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // A picture needs no screen; a display is used only when asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int language = 0;
    if (argc == 5 && std::strcmp(argv[3], "--language") == 0) {
        const std::string value = argv[4];
        if (value != "0" && value != "100") return Usage();
        language = std::stoi(value);
    } else if (argc != 3) {
        return Usage();
    }
    try {
        const QImage preview = korv::RenderSkinPreview(argv[1], language);
        if (!preview.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
            std::fprintf(stderr, "korvessa-skin-preview: cannot write %s\n", argv[2]);
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvessa-skin-preview: %s\n", e.what());
        return 1;
    }
    return 0;
}
