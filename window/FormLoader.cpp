#include "FormLoader.h"

#include <QFont>

#include "components/ALProgressBar.h"
#include "components/Image.h"
#include "components/ImgBtn.h"
#include "platform/gui/QtText.h"
#include "window/Label.h"

namespace korv {

namespace {

QImage Picture(const FormObject& o, std::string_view property, const ResourceArchive& archive) {
    const std::string name = o.Text(property);
    if (name.empty()) return {};
    const auto bytes = archive.Find(RT_RCDATA, Utf8ToUtf16(name));
    if (!bytes) throw EFormError("form: the picture " + name + " of " + o.name + " is missing");
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes->data()),
                            static_cast<int>(bytes->size()), "PNG")) {
        throw EFormError("form: the picture " + name + " of " + o.name + " is no PNG");
    }
    return ToTruecolour(image);
}

void Place(QWidget& w, const FormObject& o) {
    w.setObjectName(QString::fromStdString(o.name));
    w.setGeometry(static_cast<int>(o.Int("Left")), static_cast<int>(o.Int("Top")),
                  static_cast<int>(o.Int("Width")), static_cast<int>(o.Int("Height")));
    w.setVisible(o.Bool("Visible", true));
}

QWidget* MakeImage(QWidget& parent, const FormObject& o, const ResourceArchive& archive) {
    auto* image = new TImage(&parent);
    Place(*image, o);
    image->SetAutoSize(o.Bool("AutoSize"));
    image->SetPicture(Picture(o, "Picture", archive));
    return image;
}

QWidget* MakeButton(QWidget& parent, const FormObject& o, const ResourceArchive& archive) {
    auto* button = new TImgBtn(&parent);
    Place(*button, o);
    button->setProperty("Tag", static_cast<int>(o.Int("Tag")));
    if (o.Find("FramesCount")) button->SetFramesCount(static_cast<uint32_t>(o.Int("FramesCount")));
    if (o.Find("Interval")) button->SetInterval(static_cast<uint32_t>(o.Int("Interval")));
    // Pictures streamed from a form go straight into the members: the first
    // tick splits them into frames.
    button->OverPict = Picture(o, "OverPict", archive);
    button->DownPict = Picture(o, "DownPict", archive);
    button->UpPict = Picture(o, "UpPict", archive);
    button->DisPict = Picture(o, "DisPict", archive);
    button->SetAutoSize(o.Bool("AutoSize"));
    // As the form streams in: the enabled state through its setter, then the
    // picture the form gives the control, which is what it shows.
    if (!o.Bool("Enabled", true)) button->SetEnabled(false);
    if (o.Find("Picture")) button->SetPicture(Picture(o, "Picture", archive));
    return button;
}

QWidget* MakeBar(QWidget& parent, const FormObject& o, const ResourceArchive& archive) {
    auto* bar = new TALProgressBar(&parent);
    bar->setProperty("Tag", static_cast<int>(o.Int("Tag")));
    bar->SetBackground(Picture(o, "Background", archive));
    bar->SetBar(Picture(o, "Bar", archive));
    bar->SetDecoration(Picture(o, "Decoration", archive));
    bar->SetPeak(Picture(o, "Peak", archive));
    bar->SetPeakOffsetX(static_cast<int>(o.Int("PeakOffsetX")));
    bar->SetPeakOffsetY(static_cast<int>(o.Int("PeakOffsetY")));
    bar->SetDecorationOffsetX(static_cast<int>(o.Int("DecorationOffsetX")));
    bar->SetDecorationOffsetY(static_cast<int>(o.Int("DecorationOffsetY")));
    bar->SetMin(o.Int("Min", 0));
    bar->SetMax(o.Int("Max", 100));
    bar->SetPosition(o.Int("Position", 0));
    const std::string direction = o.Ident("Direction", "pdLeftToRight");
    bar->SetDirection(direction == "pdRightToLeft"   ? pdRightToLeft
                      : direction == "pdBottomToTop" ? pdBottomToTop
                      : direction == "pdTopToBottom" ? pdTopToBottom
                                                     : pdLeftToRight);
    // The form sets each bar's size itself, after its pictures.
    Place(*bar, o);
    return bar;
}

QWidget* MakeLabel(QWidget& parent, const FormObject& o) {
    auto* label = new TLabel(&parent);
    Place(*label, o);
    label->SetTag(static_cast<int>(o.Int("Tag")));
    label->setText(QString::fromStdString(o.Text("Caption")));
    QFont font(QString::fromStdString(o.Text("Font.Name", "Tahoma")));
    // A negative height is the character height in pixels.
    const int64_t height = o.Int("Font.Height", -11);
    font.setPixelSize(static_cast<int>(height < 0 ? -height : height));
    if (const auto* style = o.Find("Font.Style")) {
        for (const std::string& s : std::get<FormSet>(*style)) {
            if (s == "fsBold") font.setBold(true);
            if (s == "fsItalic") font.setItalic(true);
            if (s == "fsUnderline") font.setUnderline(true);
        }
    }
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, FormColor(o, "Font.Color", Qt::black));
    label->setPalette(palette);
    return label;
}

QWidget* MakePanel(QWidget& parent, const FormObject& o) {
    auto* panel = new QWidget(&parent);
    Place(*panel, o);
    return panel;
}

}  // namespace

QWidget* LoadedForm::Control(const std::string& name) const {
    for (QWidget* w : controls) {
        if (w->objectName().toStdString() == name) return w;
    }
    return nullptr;
}

QColor FormColor(const FormObject& object, std::string_view property, QColor fallback) {
    const FormValue* v = object.Find(property);
    if (!v) return fallback;
    if (const auto* number = std::get_if<int64_t>(v)) {
        const auto bgr = static_cast<uint32_t>(*number);
        return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                      static_cast<int>((bgr >> 16) & 0xFF));
    }
    const std::string name = object.Ident(property);
    if (name == "clWhite") return Qt::white;
    if (name == "clBlack" || name == "clWindowText") return Qt::black;
    if (name == "clBtnFace") return QColor(240, 240, 240);
    return fallback;
}

LoadedForm LoadForm(QWidget& window, const ResourceArchive& archive) {
    const auto text = archive.Find(RT_RCDATA, kFormResource);
    if (!text) throw EFormError("form: the resource TMAINFORM is missing");
    LoadedForm loaded{ParseForm(*text), {}, {}};
    for (const FormObject& o : loaded.form.children) {
        QWidget* w = nullptr;
        if (o.className == "TImage") {
            w = MakeImage(window, o, archive);
        } else if (o.className == "TImgBtn") {
            w = MakeButton(window, o, archive);
        } else if (o.className == "TALProgressBar") {
            w = MakeBar(window, o, archive);
        } else if (o.className == "TLabel") {
            w = MakeLabel(window, o);
        } else if (o.className == "TPanel") {
            w = MakePanel(window, o);
        } else {
            throw EFormError("form: " + o.name + " has the unknown class " + o.className);
        }
        loaded.controls.push_back(w);
        const std::string handler = o.Ident("OnClick");
        if (!handler.empty()) loaded.handlers[o.name] = handler;
    }
    return loaded;
}

}  // namespace korv
