#pragma once
// The controls a form describes (platform/FormFile.h), made as the skin's
// widgets on a parent, in the form's order, each with its figures, state,
// pictures and texts, as the class library does when it streams a form in.
//
//   TImage          TImage         AutoSize, Picture
//   TImgBtn         TImgBtn        Picture, UpPict, OverPict, DownPict, DisPict,
//                                  FramesCount, Interval, Enabled
//   TALProgressBar  TALProgressBar Background, Bar, Peak, Decoration, Min, Max,
//                                  Position, PeakOffsetX/Y, DecorationOffsetX/Y
//   TLabel          QLabel         Caption, Font.Name/Height/Style/Color
//   TPanel          QLabel         Caption, centred
//
// Every control takes Left, Top, Width, Height and Visible; Tag is kept as the
// widget's "Tag" property. Events (OnClick) are left to the window.

#include <QImage>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FormFile.h"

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

// Raises EFormError for a class it does not know or a picture it cannot load.
FormControls BuildFormControls(const FormObject& form, QWidget* parent,
                               const FormPictures& pictures);

// A colour as the class library stores it ($00BBGGRR).
QColor ColourFromForm(int64_t value);

}  // namespace korv
