#pragma once
// The program's UTF-16 strings and Qt's: the same code units, copied.

#include <QString>
#include <string_view>

#include "platform/Text.h"

namespace korv::gui {

inline QString ToQString(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

inline UnicodeString FromQString(const QString& text) {
    return UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()),
                         static_cast<size_t>(text.size()));
}

}  // namespace korv::gui
