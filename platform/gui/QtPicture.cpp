/*
 * Converts between the skin core's Picture, whose pixels are 0xAARRGGBB words, and QImage by
 * copying one row at a time. It also installs Qt's PNG reader as the core's decoder once the
 * application object is created.
 */
#include "QtPicture.h"

#include <QCoreApplication>
#include <cstring>

#include "skincore/PngDecoder.h"
#include "skincore/PngPack.h"

namespace korv::gui {

namespace {

std::optional<Picture> DecodeWithQt(const void* data, size_t size) {
    // Qt reads sizes as int; a PNG past that is not a skin picture.
    if (size > static_cast<size_t>(INT32_MAX)) return std::nullopt;
    QImage image;
    if (!image.loadFromData(static_cast<const uchar*>(data), static_cast<int>(size), "PNG")) {
        return std::nullopt;
    }
    return ToPicture(image);
}

}  // namespace

QImage ToQImage(const Picture& picture) {
    if (picture.Empty()) return QImage();
    QImage image(picture.width, picture.height, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height; ++y) {
        // QImage gives each row its own scanLine pointer, while Picture rows lie back to back. Row
        // y starts at pixel y * width, so y = 3 in a 640-wide picture starts at 1920; the size_t
        // cast keeps that product out of int.
        std::memcpy(image.scanLine(y), &picture.pixels[static_cast<size_t>(y) * picture.width],
                    static_cast<size_t>(picture.width) * sizeof(uint32_t));
    }
    return image;
}

Picture ToPicture(const QImage& image) {
    if (image.isNull()) return Picture();
    // Only an image in another format is converted, and it is converted once, before any rows are
    // copied.
    const QImage straight = image.format() == QImage::Format_ARGB32
                                ? image
                                : image.convertToFormat(QImage::Format_ARGB32);
    Picture picture(straight.width(), straight.height());
    for (int y = 0; y < straight.height(); ++y) {
        std::memcpy(&picture.pixels[static_cast<size_t>(y) * picture.width],
                    straight.constScanLine(y),
                    static_cast<size_t>(picture.width) * sizeof(uint32_t));
    }
    return picture;
}

void GetImage(const TPngPack& pack, int32_t id, QImage& png) {
    Picture picture;
    pack.GetImage(id, picture);
    png = ToQImage(picture);
}

void UseQtPngDecoder() {
    SetPngDecoder(&DecodeWithQt);
}

// Every Qt program of the launcher decodes its pictures with Qt.
Q_COREAPP_STARTUP_FUNCTION(UseQtPngDecoder)

}  // namespace korv::gui
