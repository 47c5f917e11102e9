#pragma once
// The faces the skin's words are drawn with, loaded from the files of Debian's
// fonts-noto-core so that no font configuration of the machine can swap them.

#include <QFont>
#include <QString>

namespace skin {

struct Fonts {
    QString display;  // Noto Serif Display: the title and the big button words
    QString serif;    // Noto Serif: small Latin words
    QString arabic;   // Noto Kufi Arabic: the second language's words
};

// Raises std::runtime_error naming the file that is missing.
Fonts LoadFonts();

// A face at a size in pixels, without hinting, so that the outlines are the same
// on every machine.
QFont Face(const QString& family, int pixels, int weight = QFont::Bold, qreal spacing = 0);

}  // namespace skin
