#pragma once
// The skin core's pictures and Qt's images: the one place the Qt front end
// converts between them, and Qt's PNG reader as the core's decoder.

#include <QImage>
#include <cstdint>

#include "skincore/Picture.h"

namespace korv {
class TPngPack;
}

namespace korv::gui {

// Format_ARGB32: straight alpha, the same 0xAARRGGBB words.
QImage ToQImage(const Picture& picture);
// Any image as 8-bit straight ARGB (palette, greyscale and 16-bit ones are
// converted); an empty picture for a null image.
Picture ToPicture(const QImage& image);

// Decodes image id of pack into png (Format_ARGB32). Throws Exception as
// TPngPack::GetImage does; png is then left as it was.
void GetImage(const TPngPack& pack, int32_t id, QImage& png);

// Makes Qt's PNG reader the skin core's decoder. Done when the application
// object is created; call it where pictures are decoded before that.
void UseQtPngDecoder();

}  // namespace korv::gui
