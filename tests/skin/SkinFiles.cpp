/*
 * Loads the default skin for its tests. ReadSkin reads MainForm.txt and pack.txt from a folder and
 * parses them into a Skin. The Skin's helpers turn form controls into rectangles, and file names
 * or pack ids into QImages. ReadPngLayout takes a PNG's bit depth and colour type straight from
 * its header bytes, which QImage does not report.
 */
#include "SkinFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tools/packsmith/SkinFolder.h"

namespace korv::test {

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

QRect Skin::Rect(const FormObject& c) const {
    return QRect(int(c.Int("Left")), int(c.Int("Top")), int(c.Int("Width")), int(c.Int("Height")));
}

QImage Skin::Picture(const std::string& file) const {
    return QImage(QString::fromStdString(dir + "pictures/" + file));
}

// A linear search in which the first entry with a matching id wins.
std::string Skin::PackPath(int id) const {
    for (const packsmith::ImageSource& s : pack) {
        if (s.id == id) return s.path;
    }
    return {};
}

QImage Skin::PackPicture(int id) const {
    const std::string path = PackPath(id);
    return path.empty() ? QImage() : QImage(QString::fromStdString(path));
}

Skin ReadSkin(const std::string& dir) {
    Skin skin;
    // Adds a trailing slash so that joins such as dir + "pictures/" form valid paths.
    skin.dir = dir.back() == '/' ? dir : dir + "/";
    const std::string form = ReadAll(skin.dir + "MainForm.txt");
    const std::string pack = ReadAll(skin.dir + "pack.txt");
    EXPECT_FALSE(form.empty()) << skin.dir << "MainForm.txt";
    EXPECT_FALSE(pack.empty()) << skin.dir << "pack.txt";
    skin.form = ParseForm(form);
    skin.pack = packsmith::ParsePackList(pack, skin.dir);
    return skin;
}

PngLayout ReadPngLayout(const std::string& path) {
    // Signature (8), IHDR length and type (8), width and height (8), then the
    // bit depth and the colour type.
    const std::string bytes = ReadAll(path);
    // A file that is too short, or that lacks "PNG" at bytes 1 to 3 or "IHDR" at bytes 12 to 15,
    // gives the default layout {0, -1}.
    if (bytes.size() < 26 || bytes.compare(1, 3, "PNG") != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return {};
    return {static_cast<unsigned char>(bytes[24]), static_cast<unsigned char>(bytes[25])};
}

}  // namespace korv::test
