#pragma once
// The controls a form describes (skincore/SkinForm.h), made as the skin's
// widgets on a parent, in the form's order, each with its figures, state,
// pictures and texts, as the class library does when it streams a form in.
//
//   TImage          TImage
//   TImgBtn         TImgBtn
//   TALProgressBar  TALProgressBar
//   TLabel          TLabel
//   TPanel          QLabel, its caption centred
//
// Tag is kept as the widget's "Tag" property (and a label's Tag). Events
// (OnClick) are left to the window.

#include <QImage>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FormFile.h"
#include "skincore/SkinForm.h"

namespace korv {

// A picture the form names, by file name; a null image when there is none.
using FormPictures = std::function<QImage(const std::string& file)>;

struct FormControls {
    std::vector<QWidget*> widgets;  // in the form's order, owned by the parent

    QWidget* Find(std::string_view name) const;
    template <class T>
    T* Get(std::string_view name) const {
        return qobject_cast<T*>(Find(name));
    }
};

FormControls BuildFormControls(const SkinForm& form, QWidget* parent);

// The same from a parsed form and its pictures. Raises EFormError for a class
// it does not know or a picture it cannot load.
FormControls BuildFormControls(const FormObject& form, QWidget* parent,
                               const FormPictures& pictures);

}  // namespace korv
