/*
 * Loads a form and its widgets from an archive, and looks up a built control by object name.
 */
#include "FormLoader.h"

#include "components/FormControls.h"

namespace korv {

// Linear search that returns the first match, or null when none matches.
QWidget* LoadedForm::Control(const std::string& name) const {
    for (QWidget* w : controls) {
        if (w->objectName().toStdString() == name) return w;
    }
    return nullptr;
}

LoadedForm LoadForm(QWidget& window, const ResourceArchive& archive) {
    LoadedForm loaded{LoadSkinForm(archive), {}};
    loaded.controls = BuildFormControls(loaded.form, &window).widgets;
    return loaded;
}

}  // namespace korv
