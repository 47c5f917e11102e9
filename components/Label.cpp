#include "Label.h"

#include "platform/gui/QtText.h"

namespace korv {

TLabel::TLabel(QWidget* parent) : QLabel(parent) {
    // Labels draw only their text; server text (a file name) is never markup.
    setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    // The form's layout reads left to right; Arabic text still runs right to
    // left inside it.
    setLayoutDirection(Qt::LeftToRight);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A label takes no press itself: presses reach the window, whose drag
    // areas the labels are.
}

void TLabel::SetCaption(const UnicodeString& caption) {
    setText(gui::ToQString(caption));
}

UnicodeString TLabel::Caption() const {
    return gui::FromQString(text());
}

void TLabel::SetHint(const UnicodeString& hint) {
    setToolTip(gui::ToQString(hint));
}

}  // namespace korv
