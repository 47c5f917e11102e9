#pragma once
// The default skin as its tests read it: the form, the pack list and the
// pictures, with what QImage does not tell (how the PNG stores its pixels).

#include <QImage>
#include <QString>
#include <string>
#include <vector>

#include "platform/FormFile.h"
#include "tools/packsmith/Pack.h"

namespace korv::test {

struct Skin {
    std::string dir;  // ends with "/"
    FormObject form;
    std::vector<packsmith::ImageSource> pack;  // paths joined to dir

    QRect Rect(const FormObject& control) const;
    // Loads a picture the form names (relative to pictures/) or the pack holds;
    // a null image when the file is missing or unreadable.
    QImage Picture(const std::string& file) const;
    QImage PackPicture(int id) const;
    // The pack picture's path; empty when the list has no such id.
    std::string PackPath(int id) const;
};

// The skin in the source tree; fails the calling test when it cannot be read.
Skin ReadSkin(const std::string& dir = KORV_SKIN_DIR);

// From a PNG's header: 8 bits a channel, and colour type 6 (RGBA) or 2 (RGB).
struct PngLayout {
    int bitDepth = 0;
    int colourType = -1;
};
PngLayout ReadPngLayout(const std::string& path);

}  // namespace korv::test
