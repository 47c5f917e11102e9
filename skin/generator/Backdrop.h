#pragma once
// The window's backdrop (pack picture -1): an 800 x 600 picture with an
// irregular silhouette, soft edges and a drop shadow, transparent outside. It
// frames the controls where the form puts them.

#include <QImage>
#include <QPainterPath>

#include "Fonts.h"
#include "Layout.h"

namespace skin {

// The window's outline: the main body, two corner tabs, the crest on top and
// the console below.
QPainterPath Silhouette();

QImage DrawBackdrop(const Layout& layout, const Fonts& fonts);

}  // namespace skin
