#include "FormControls.h"

#include <QFont>
#include <QLabel>
#include <QPalette>
#include <variant>

#include "components/ALProgressBar.h"
#include "components/ImgBtn.h"
#include "components/Label.h"

namespace korv {

namespace {

class Builder {
  public:
    Builder(QWidget* parent, const FormPictures& pictures) : parent_(parent), pictures_(pictures) {}

    QWidget* Make(const FormObject& c) {
        QWidget* w = nullptr;
        if (c.className == "TImage") {
            w = Image(c);
        } else if (c.className == "TImgBtn") {
            w = Button(c);
        } else if (c.className == "TALProgressBar") {
            w = Bar(c);
        } else if (c.className == "TLabel" || c.className == "TPanel") {
            w = Label(c);
            // The status index lives in a label's Tag.
            if (auto* label = qobject_cast<TLabel*>(w)) label->SetTag(int(c.Int("Tag")));
        } else {
            throw EFormError("form: " + c.name + " is a " + c.className +
                             ", which the launcher does not know");
        }
        w->setObjectName(QString::fromStdString(c.name));
        w->setProperty("Tag", qint64(c.Int("Tag")));
        if (!c.Bool("Visible", true)) w->setVisible(false);
        return w;
    }

  private:
    void Place(QWidget* w, const FormObject& c) const {
        w->setGeometry(int(c.Int("Left")), int(c.Int("Top")), int(c.Int("Width")),
                       int(c.Int("Height")));
    }

    // A named picture, or a null image when the property is absent.
    QImage Picture(const FormObject& c, std::string_view property) const {
        const std::string file = c.Text(property);
        if (file.empty()) return {};
        QImage picture = pictures_(file);
        if (picture.isNull()) {
            throw EFormError("form: " + c.name + "." + std::string(property) + ": cannot load " +
                             file);
        }
        return picture;
    }

    QWidget* Image(const FormObject& c) {
        auto* image = new TImage(parent_);
        Place(image, c);
        image->SetAutoSize(c.Bool("AutoSize"));
        if (c.Find("Picture")) image->SetPicture(Picture(c, "Picture"));
        return image;
    }

    QWidget* Button(const FormObject& c) {
        auto* button = new TImgBtn(parent_);
        // The strips are cut by the control's size and frame count, so both come first.
        Place(button, c);
        button->SetFramesCount(uint32_t(c.Int("FramesCount", 1)));
        if (c.Find("Interval")) button->SetInterval(uint32_t(c.Int("Interval")));
        button->SetOverPict(Picture(c, "OverPict"));
        button->SetDownPict(Picture(c, "DownPict"));
        button->SetUpPict(Picture(c, "UpPict"));
        button->SetDisPict(Picture(c, "DisPict"));
        button->SetAutoSize(c.Bool("AutoSize"));
        if (c.Find("Picture")) button->SetPicture(Picture(c, "Picture"));
        if (!c.Bool("Enabled", true)) button->SetEnabled(false);
        return button;
    }

    QWidget* Bar(const FormObject& c) {
        auto* bar = new TALProgressBar(parent_);
        Place(bar, c);
        if (c.Find("Background")) bar->SetBackground(Picture(c, "Background"));
        bar->SetBar(Picture(c, "Bar"));
        bar->SetPeak(Picture(c, "Peak"));
        bar->SetDecoration(Picture(c, "Decoration"));
        bar->SetPeakOffsetX(int(c.Int("PeakOffsetX")));
        bar->SetPeakOffsetY(int(c.Int("PeakOffsetY")));
        bar->SetDecorationOffsetX(int(c.Int("DecorationOffsetX")));
        bar->SetDecorationOffsetY(int(c.Int("DecorationOffsetY")));
        bar->SetMin(c.Int("Min", 0));
        bar->SetMax(c.Int("Max", 100));
        bar->SetPosition(c.Int("Position", 0));
        const std::string direction = c.Ident("Direction", "pdLeftToRight");
        bar->SetDirection(direction == "pdRightToLeft"   ? pdRightToLeft
                          : direction == "pdBottomToTop" ? pdBottomToTop
                          : direction == "pdTopToBottom" ? pdTopToBottom
                                                         : pdLeftToRight);
        return bar;
    }

    QWidget* Label(const FormObject& c) {
        const bool panel = c.className == "TPanel";
        QLabel* label = panel ? new QLabel(parent_) : new TLabel(parent_);
        label->setText(QString::fromStdString(c.Text("Caption")));
        Place(label, c);
        // A label reads from its left whatever its first letter (Arabic included).
        label->setAlignment(panel ? Qt::AlignCenter
                                  : Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignTop);
        if (c.Find("Font.Name") || c.Find("Font.Height") || c.Find("Font.Style")) {
            QFont font = label->font();
            if (c.Find("Font.Name")) font.setFamily(QString::fromStdString(c.Text("Font.Name")));
            // A negative height is the characters' height in pixels.
            if (const int64_t h = c.Int("Font.Height"); h != 0)
                font.setPixelSize(int(h < 0 ? -h : h));
            if (const auto* style = c.Find("Font.Style")) {
                for (const std::string& s : std::get<FormSet>(*style)) {
                    if (s == "fsBold") font.setBold(true);
                    if (s == "fsItalic") font.setItalic(true);
                    if (s == "fsUnderline") font.setUnderline(true);
                    if (s == "fsStrikeOut") font.setStrikeOut(true);
                }
            }
            label->setFont(font);
        }
        if (const auto* colour = c.Find("Font.Color");
            colour && std::holds_alternative<int64_t>(*colour)) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, ColourFromForm(std::get<int64_t>(*colour)));
            label->setPalette(palette);
        }
        return label;
    }

    QWidget* parent_;
    const FormPictures& pictures_;
};

}  // namespace

QWidget* FormControls::Find(std::string_view name) const {
    for (QWidget* w : widgets) {
        if (w->objectName().toStdString() == name) return w;
    }
    return nullptr;
}

QColor ColourFromForm(int64_t value) {
    return QColor(int(value & 0xff), int((value >> 8) & 0xff), int((value >> 16) & 0xff));
}

FormControls BuildFormControls(const FormObject& form, QWidget* parent,
                               const FormPictures& pictures) {
    Builder builder(parent, pictures);
    FormControls controls;
    for (const FormObject& c : form.children) controls.widgets.push_back(builder.Make(c));
    return controls;
}

}  // namespace korv
