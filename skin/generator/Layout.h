#pragma once
// What the generator draws for: the skin folder's form (where every control
// sits, how big it is, which picture files it names) and its pack list.

#include <QRect>
#include <QString>
#include <string_view>
#include <vector>

#include "platform/FormFile.h"
#include "tools/packsmith/Pack.h"

namespace skin {

struct Layout {
    QString dir;  // the skin folder, ending in "/"
    korv::FormObject form;
    std::vector<packsmith::ImageSource> pack;  // paths joined to dir

    // A control's rectangle on the window; std::runtime_error when the form has
    // no such control.
    QRect Rect(std::string_view control) const;
    const korv::FormObject& Control(std::string_view control) const;
    // Where the pack list puts the picture with that number.
    QString PackFile(int id) const;
};

// Raises std::runtime_error (or the readers' errors) when a file is missing or
// malformed.
Layout ReadLayout(const QString& dir);

}  // namespace skin
