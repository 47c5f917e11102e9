#pragma once
// The game's emblem: a gold-rimmed medallion holding a sword over a crescent.
// The window's crest and the launcher's icon are both this drawing.

#include <QPainter>
#include <QPointF>

namespace skin {

void DrawEmblem(QPainter& p, QPointF centre, qreal radius);

// The icon, 256 x 256: the emblem alone on a transparent square.
QImage DrawIcon(int size);

}  // namespace skin
