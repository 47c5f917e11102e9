/*
 * Reads the skin folder's MainForm.txt and pack.txt into a Layout and answers lookups on them: a
 * control by name, its window rectangle from its Left, Top, Width and Height, and a pack picture's
 * path by number. Each failed read or lookup throws std::runtime_error naming what was not found,
 * which main prints before it exits.
 */
#include "Layout.h"

#include <QFile>
#include <stdexcept>

#include "tools/packsmith/SkinFolder.h"

namespace skin {

namespace {

std::string ReadAll(const QString& path) {
    QFile f(path);
    // The file is opened without the text flag, so its bytes, line endings included, reach the
    // parser unchanged.
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll().toStdString();
}

}  // namespace

const korv::FormObject& Layout::Control(std::string_view control) const {
    const korv::FormObject* c = form.Child(control);
    if (!c) throw std::runtime_error("the form has no control " + std::string(control));
    return *c;
}

QRect Layout::Rect(std::string_view control) const {
    const korv::FormObject& c = Control(control);
    // The form's integer values are narrowed to int for QRect.
    return QRect(int(c.Int("Left")), int(c.Int("Top")), int(c.Int("Width")), int(c.Int("Height")));
}

QString Layout::PackFile(int id) const {
    // A linear scan; when the list has two entries with the same number, the first one wins.
    for (const packsmith::ImageSource& s : pack) {
        if (s.id == id) return QString::fromStdString(s.path);
    }
    throw std::runtime_error("the pack list has no picture " + std::to_string(id));
}

Layout ReadLayout(const QString& dir) {
    Layout l;
    // Ensures exactly one trailing slash, so "skins/default" becomes "skins/default/" and the file
    // names below join onto it directly.
    l.dir = dir.endsWith('/') ? dir : dir + '/';
    l.form = korv::ParseForm(ReadAll(l.dir + "MainForm.txt"));
    l.pack = packsmith::ParsePackList(ReadAll(l.dir + "pack.txt"), l.dir.toStdString());
    return l;
}

}  // namespace skin
