#include "FormLoader.h"

#include "components/FormControls.h"
#include "components/Image.h"

namespace korv {

QWidget* LoadedForm::Control(const std::string& name) const {
    for (QWidget* w : controls) {
        if (w->objectName().toStdString() == name) return w;
    }
    return nullptr;
}

LoadedForm LoadForm(QWidget& window, const ResourceArchive& archive) {
    const auto text = archive.Find(RT_RCDATA, kFormResource);
    if (!text) throw EFormError("form: the resource TMAINFORM is missing");
    LoadedForm loaded{ParseForm(*text), {}, {}};
    const auto pictures = [&archive](const std::string& file) {
        QImage image;
        if (const auto bytes = archive.Find(RT_RCDATA, Utf8ToUtf16(file))) {
            image.loadFromData(reinterpret_cast<const uchar*>(bytes->data()),
                               static_cast<int>(bytes->size()), "PNG");
        }
        return image.isNull() ? image : ToTruecolour(image);
    };
    loaded.controls = BuildFormControls(loaded.form, &window, pictures).widgets;
    for (const FormObject& o : loaded.form.children) {
        const std::string handler = o.Ident("OnClick");
        if (!handler.empty()) loaded.handlers[o.name] = handler;
    }
    return loaded;
}

}  // namespace korv
