#pragma once
// Builds a window's controls from the form resource TMAINFORM: the form file
// text and its pictures, each an RT_RCDATA resource named as the form names it.

#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "platform/FormFile.h"
#include "platform/ResourceArchive.h"

namespace korv {

inline constexpr char16_t kFormResource[] = u"TMAINFORM";

struct LoadedForm {
    FormObject form;
    std::vector<QWidget*> controls;               // in the form's order
    std::map<std::string, std::string> handlers;  // control name -> OnClick
    QWidget* Control(const std::string& name) const;
};

// Creates the controls as children of window and sets them up as the form
// says. Raises EFormError for a form that is missing or damaged, an unknown
// class, or a picture the archive does not hold or cannot decode.
LoadedForm LoadForm(QWidget& window, const ResourceArchive& archive);

}  // namespace korv
