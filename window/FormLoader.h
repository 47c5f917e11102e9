#pragma once
// Builds a window's controls from the form resource TMAINFORM
// (skincore/SkinForm.h): the form file text and its pictures, each an
// RT_RCDATA resource named as the form names it.

#include <QWidget>
#include <string>
#include <vector>

#include "platform/ResourceArchive.h"
#include "skincore/SkinForm.h"

namespace korv {

struct LoadedForm {
    SkinForm form;
    std::vector<QWidget*> controls;  // in the form's order
    QWidget* Control(const std::string& name) const;
};

// Creates the controls as children of window and sets them up as the form
// says. Raises EFormError for a form that is missing or damaged, an unknown
// class, or a picture the archive does not hold or cannot decode.
LoadedForm LoadForm(QWidget& window, const ResourceArchive& archive);

}  // namespace korv
