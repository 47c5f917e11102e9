#include "Label.h"

#include <QPainter>
#include <QStyle>

#include "platform/gui/QtText.h"

namespace korv {

TLabel::TLabel(QWidget* parent) : QLabel(parent) {
    // Labels draw only their text; server text (a file name) is never markup.
    setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    // The form's layout reads left to right, whatever the caption's first
    // letter; Arabic text still runs right to left inside it (paintEvent).
    setLayoutDirection(Qt::LeftToRight);
    setAlignment(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter);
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

void TLabel::SetElided(bool elided) {
    elided_ = elided;
    update();
}

QString TLabel::ShownText() const {
    return elided_ ? fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width())
                   : text();
}

void TLabel::paintEvent(QPaintEvent*) {
    // QLabel takes the paragraph's direction from the caption's first strong
    // letter, which would lay an Arabic status out from the right.
    QPainter painter(this);
    const int flags = static_cast<int>(alignment()) | Qt::TextForceLeftToRight;
    style()->drawItemText(&painter, contentsRect(), flags, palette(), isEnabled(), ShownText(),
                          foregroundRole());
}

}  // namespace korv
