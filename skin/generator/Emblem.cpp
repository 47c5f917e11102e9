/*
 * Draws the game's medallion with QPainter paths and gradients: a gold rim with a dark groove and
 * twelve studs, a crimson field, a silver crescent and a gold sword each over an offset
 * translucent shadow, then a gloss across the top. Crescent and Sword build their shapes from
 * circles and polygons with QPainterPath subtraction and union, every coordinate scaled by the
 * radius, so the drawing works at any size. DrawEmblem saves and restores the painter, so the
 * caller's pen, brush and hints survive it. DrawIcon puts a blurred shadow of the disc on a square
 * canvas and then draws the emblem over it.
 */
#include "Emblem.h"

#include <QImage>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

#include "Paint.h"

namespace skin {

namespace {

QPainterPath Circle(QPointF c, qreal r) {
    QPainterPath path;
    path.addEllipse(c, r, r);
    return path;
}

// The cutting circle is 0.86 r across and sits 0.38 r right of and 0.3 r above the centre, so the
// moon that remains opens to the upper right; with r = 50 it has radius 43 and is shifted by (19,
// -15).
QPainterPath Crescent(QPointF c, qreal r) {
    return Circle(c, r).subtracted(Circle(c + QPointF(r * 0.38, -r * 0.3), r * 0.86));
}

// A sword pointing down: pommel, grip, guard, blade. Unit: the medallion's radius.
QPainterPath Sword(QPointF c, qreal r) {
    // Maps unit coordinates to pixels: with r = 100, at(0.075, -0.26) is c + (7.5, -26). Negative
    // y lies above the centre, so the pommel is at the top and the point ends 0.68 r below.
    const auto at = [&](qreal x, qreal y) { return c + QPointF(x * r, y * r); };
    QPainterPath blade;
    blade.moveTo(at(-0.075, -0.26));
    blade.lineTo(at(0.075, -0.26));
    blade.lineTo(at(0.06, 0.52));
    blade.lineTo(at(0.0, 0.68));
    blade.lineTo(at(-0.06, 0.52));
    blade.closeSubpath();
    QPainterPath guard;
    guard.moveTo(at(-0.36, -0.3));
    guard.quadTo(at(0.0, -0.22), at(0.36, -0.3));
    guard.lineTo(at(0.33, -0.23));
    guard.quadTo(at(0.0, -0.16), at(-0.33, -0.23));
    guard.closeSubpath();
    QPainterPath grip;
    grip.addRoundedRect(QRectF(at(-0.045, -0.5), at(0.045, -0.26)), r * 0.02, r * 0.02);
    // The pieces overlap, and uniting them lets one fill and one outline cover the sword with no
    // seams inside it; the pommel is a circle 0.56 r above the centre.
    return blade.united(guard).united(grip).united(Circle(at(0, -0.56), r * 0.075));
}

}  // namespace

void DrawEmblem(QPainter& p, QPointF c, qreal r) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    // Rim: gold ring, a dark groove, then a thinner inner ring.
    p.setPen(QPen(QColor(8, 5, 3), r * 0.035));
    // The inner ring's gradient runs the other way (bottom to top), so the two rings are lit from
    // opposite sides and read as a bevel around the groove.
    p.setBrush(Gold(c.y() - r, c.y() + r));
    p.drawEllipse(c, r, r);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(28, 16, 8));
    p.drawEllipse(c, r * 0.87, r * 0.87);
    p.setBrush(Gold(c.y() + r, c.y() - r));
    p.drawEllipse(c, r * 0.83, r * 0.83);

    // Studs around the rim.
    for (int i = 0; i < 12; ++i) {
        // Twelve studs 30 degrees apart, placed at 0.935 r, between the outer edge (r) and the
        // groove (0.87 r).
        const qreal a = i * M_PI / 6;
        const QPointF s = c + QPointF(std::cos(a), std::sin(a)) * r * 0.935;
        // The gradient's centre is shifted up and left of the stud, which puts a highlight on its
        // upper left.
        QRadialGradient stud(s - QPointF(r * 0.01, r * 0.015), r * 0.04);
        stud.setColorAt(0, QColor(255, 245, 210));
        stud.setColorAt(1, QColor(110, 78, 30));
        p.setBrush(stud);
        p.drawEllipse(s, r * 0.032, r * 0.032);
    }

    // The field: deep crimson, lit from above.
    QRadialGradient field(c - QPointF(0, r * 0.3), r * 0.95);
    field.setColorAt(0.0, QColor(150, 28, 24));
    field.setColorAt(0.6, QColor(82, 10, 12));
    field.setColorAt(1.0, QColor(30, 4, 6));
    p.setBrush(field);
    p.drawEllipse(c, r * 0.79, r * 0.79);

    // Crescent in pale silver, the sword in gold over it, both with a shadow.
    const QPainterPath crescent = Crescent(c + QPointF(0, r * 0.04), r * 0.5);
    const QPainterPath sword = Sword(c, r);
    // Each shadow is filled first, shifted down and right, so that the shape drawn over it lets it
    // show only on that side.
    p.fillPath(crescent.translated(r * 0.02, r * 0.03), QColor(0, 0, 0, 120));
    QLinearGradient silver(0, c.y() - r * 0.5, 0, c.y() + r * 0.5);
    silver.setColorAt(0, QColor(235, 232, 222));
    silver.setColorAt(1, QColor(140, 136, 130));
    p.fillPath(crescent, silver);
    p.fillPath(sword.translated(r * 0.025, r * 0.035), QColor(0, 0, 0, 140));
    p.setPen(QPen(QColor(40, 24, 8), r * 0.012));
    p.setBrush(Gold(c.y() - r * 0.6, c.y() + r * 0.7));
    p.drawPath(sword);

    // A highlight across the top of the medallion, as on glazed enamel.
    QLinearGradient gloss(0, c.y() - r * 0.79, 0, c.y());
    gloss.setColorAt(0, QColor(255, 255, 255, 60));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    // The ellipse spans 0.62 r either side of the centre and from 0.76 r above it to 0.04 r below,
    // while the gradient fades to nothing at the centre line.
    p.drawEllipse(QRectF(c.x() - r * 0.62, c.y() - r * 0.76, r * 1.24, r * 0.8));
    p.restore();
}

QImage DrawIcon(int size) {
    QImage icon = NewCanvas(QSize(size, size));
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    // For size 256: r = 115.2, and the centre (128, 124.16) is raised 3.84 px so that the shadow,
    // shifted down 5.12 px and blurred with radius 7, stays on the canvas.
    const qreal r = size * 0.45;
    const QPointF c(size / 2.0, size / 2.0 - size * 0.015);
    QPainterPath disc;
    disc.addEllipse(c, r, r);
    DrawShadow(p, icon.size(), disc, QPointF(0, size * 0.02), int(size * 0.03), 150);
    DrawEmblem(p, c, r);
    return icon;
}

}  // namespace skin
