/*
 * Loads three Noto faces by absolute path into Qt's application font database and returns their
 * family names, and builds QFont objects from such a family at a fixed pixel size with hinting
 * off. Face only takes the names LoadFonts returns, so fonts must be loaded first; main creates
 * the QGuiApplication before doing so.
 */
#include "Fonts.h"

#include <QFontDatabase>
#include <QStringList>
#include <stdexcept>

namespace skin {

namespace {

const char kFontFolder[] = "/usr/share/fonts/truetype/noto/";

// addApplicationFont returns a negative id on failure; a file that loads but yields no family is
// treated the same. The first family is used.
QString Load(const char* file) {
    const QString path = QString(kFontFolder) + file;
    const int id = QFontDatabase::addApplicationFont(path);
    const QStringList families =
        id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        throw std::runtime_error("cannot load " + path.toStdString() +
                                 " (install the package fonts-noto-core)");
    }
    return families.front();
}

}  // namespace

Fonts LoadFonts() {
    Fonts f;
    f.display = Load("NotoSerifDisplay-Bold.ttf");
    f.serif = Load("NotoSerif-Bold.ttf");
    f.arabic = Load("NotoKufiArabic-Bold.ttf");
    return f;
}

QFont Face(const QString& family, int pixels, int weight, qreal spacing) {
    QFont font(family);
    font.setPixelSize(pixels);
    font.setWeight(QFont::Weight(weight));
    font.setHintingPreference(QFont::PreferNoHinting);
    // NoFontMerging keeps Qt from taking glyphs that a face lacks from another font, so every word
    // is drawn with the chosen face alone.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoFontMerging));
    // A spacing of 0 keeps the face's own spacing; any other value adds that many pixels between
    // letters.
    if (spacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

}  // namespace skin
