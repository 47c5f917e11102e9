/*
 * Turns each control of a skin form into a Qt widget on one parent, in the form's order. Make
 * picks a builder by the control's class name: image, image button, progress bar, or a label for
 * any other name. Each builder places the widget and copies its pictures, figures and texts. Make
 * then sets the name, the Tag property and visibility on every widget. The overload that takes a
 * parsed form first reads it into a SkinForm, loading each named picture through the caller's
 * function.
 */
#include "FormControls.h"

#include <QFont>
#include <QLabel>
#include <QPalette>

#include "components/ALProgressBar.h"
#include "components/ImgBtn.h"
#include "components/Label.h"
#include "platform/gui/QtPicture.h"
#include "platform/gui/QtText.h"

namespace korv {

namespace {

// A missing picture becomes an empty Picture, so a setter can be called either way and clears any
// picture already set.
Picture Named(const SkinControl& c, std::string_view property) {
    const Picture* picture = c.FindPicture(property);
    return picture ? *picture : Picture();
}

void Place(QWidget* w, const SkinControl& c) {
    w->setGeometry(c.left, c.top, c.width, c.height);
}

QWidget* Image(const SkinControl& c, QWidget* parent) {
    auto* image = new TImage(parent);
    Place(image, c);
    image->SetAutoSize(c.autoSize);
    // The picture is only set when the form names one; otherwise the image stays empty.
    if (const Picture* picture = c.FindPicture("Picture")) {
        image->SetPicture(gui::ToQImage(*picture));
    }
    return image;
}

QWidget* Button(const SkinControl& c, QWidget* parent) {
    auto* button = new TImgBtn(parent);
    button->setObjectName(QString::fromStdString(c.name));
    // The strips are cut by the control's size and frame count, so both come first.
    Place(button, c);
    // The frame count is set after the geometry and before the strips, because every strip is cut
    // by the size and the count.
    button->SetFramesCount(c.framesCount);
    if (c.interval) button->SetInterval(*c.interval);
    ButtonCore& core = button->Core();
    core.SetOverPict(Named(c, "OverPict"));
    core.SetDownPict(Named(c, "DownPict"));
    core.SetUpPict(Named(c, "UpPict"));
    core.SetDisPict(Named(c, "DisPict"));
    // AutoSize is set after the four strips so it can size the button by them.
    button->SetAutoSize(c.autoSize);
    if (const Picture* picture = c.FindPicture("Picture")) button->Core().SetPicture(*picture);
    // Only disabling is needed here; a new button starts enabled.
    if (!c.enabled) button->SetEnabled(false);
    return button;
}

QWidget* Bar(const SkinControl& c, QWidget* parent) {
    auto* bar = new TALProgressBar(parent);
    Place(bar, c);
    // The background is set only when given, because it also resizes the bar to its picture.
    // Without one, the bar keeps the size Place gave it.
    if (const Picture* background = c.FindPicture("Background")) bar->SetBackground(*background);
    bar->SetBar(Named(c, "Bar"));
    bar->SetPeak(Named(c, "Peak"));
    bar->SetDecoration(Named(c, "Decoration"));
    bar->SetPeakOffsetX(c.peakOffsetX);
    bar->SetPeakOffsetY(c.peakOffsetY);
    bar->SetDecorationOffsetX(c.decorationOffsetX);
    bar->SetDecorationOffsetY(c.decorationOffsetY);
    // Min, Max and Position are set in that order, each one composing the bar again.
    bar->SetMin(c.min);
    bar->SetMax(c.max);
    bar->SetPosition(c.position);
    bar->SetDirection(c.direction);
    return bar;
}

QWidget* Label(const SkinControl& c, QWidget* parent) {
    // A TPanel becomes a plain QLabel, so the qobject_cast to TLabel further down fails and it
    // gets no SetTag.
    const bool panel = c.className == "TPanel";
    QLabel* label = panel ? new QLabel(parent) : new TLabel(parent);
    label->setText(gui::ToQString(c.caption));
    Place(label, c);
    // A label reads from its left whatever its first letter (Arabic included).
    label->setAlignment(panel ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignTop);
    if (c.font.Given()) {
        QFont font = label->font();
        if (c.font.name) font.setFamily(QString::fromStdString(*c.font.name));
        // A negative height is the characters' height in pixels.
        if (c.font.height != 0)
            font.setPixelSize(c.font.height < 0 ? -c.font.height : c.font.height);
        if (c.font.bold) font.setBold(true);
        if (c.font.italic) font.setItalic(true);
        if (c.font.underline) font.setUnderline(true);
        if (c.font.strikeOut) font.setStrikeOut(true);
        label->setFont(font);
    }
    if (c.fontColour) {
        QPalette palette = label->palette();
        // The colour value is read as a QRgb and set as the text colour of the label's palette.
        palette.setColor(QPalette::WindowText, QColor(QRgb(*c.fontColour)));
        label->setPalette(palette);
    }
    // The status index lives in a label's Tag.
    if (auto* status = qobject_cast<TLabel*>(label)) status->SetTag(c.tag);
    return label;
}

QWidget* Make(const SkinControl& c, QWidget* parent) {
    // Any class name other than the first three, TPanel included, is built as a label.
    QWidget* w = c.className == "TImage"           ? Image(c, parent)
                 : c.className == "TImgBtn"        ? Button(c, parent)
                 : c.className == "TALProgressBar" ? Bar(c, parent)
                                                   : Label(c, parent);
    // Make names every widget, so Find works for all of them, not only for buttons.
    w->setObjectName(QString::fromStdString(c.name));
    // Tag is stored as a 64-bit property on every widget, whatever its class.
    w->setProperty("Tag", qint64(c.tag));
    if (!c.visible) w->setVisible(false);
    return w;
}

}  // namespace

// A linear search by object name. When names repeat, the first in the form's order wins; no match
// gives nullptr.
QWidget* FormControls::Find(std::string_view name) const {
    for (QWidget* w : widgets) {
        if (w->objectName().toStdString() == name) return w;
    }
    return nullptr;
}

FormControls BuildFormControls(const SkinForm& form, QWidget* parent) {
    FormControls controls;
    // The parent owns the widgets; the vector only keeps them in order for Find and Get.
    for (const SkinControl& c : form.controls) controls.widgets.push_back(Make(c, parent));
    return controls;
}

FormControls BuildFormControls(const FormObject& form, QWidget* parent,
                               const FormPictures& pictures) {
    const SkinForm skin =
        ReadSkinForm(form, [&pictures](const std::string& file) -> std::optional<Picture> {
            const QImage image = pictures(file);
            // A null image is reported to ReadSkinForm as a picture that could not be loaded.
            if (image.isNull()) return std::nullopt;
            return gui::ToPicture(image);
        });
    return BuildFormControls(skin, parent);
}

}  // namespace korv
