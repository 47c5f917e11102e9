/*
 * Renders the launcher window's 800 x 600 backdrop as one image, painted back to front, so each
 * step covers what came before. DrawBackdrop first shadows the outline that Silhouette builds from
 * the fixed rectangles and crest circle below. It then clips to that outline and paints the sky,
 * the layered landscape, a vignette and grain. Outside the clip it adds the gold rim, the console,
 * the side plate, one seat per control taken from the layout's form, the status rules, the emblem
 * and the title. The constants are shared by Silhouette, Console and the drawing steps, so moving
 * one piece moves both the outline and what is painted there.
 */
#include "Backdrop.h"

#include <QRadialGradient>
#include <cmath>

#include "Buttons.h"
#include "Emblem.h"
#include "Paint.h"

namespace skin {

namespace {

const QSize kCanvas(800, 600);
const QPointF kCrest(400, 76);
const qreal kCrestRadius = 64;
const QRectF kBody(12, 40, 776, 372);
const QRectF kLeftTab(12, 8, 138, 80);
const QRectF kRightTab(650, 8, 138, 80);
const QRectF kConsole(138, 368, 616, 162);

// The console path is used both in Silhouette's outline and in DrawConsole's plate, so both stay
// the same shape.
QPainterPath Console() {
    QPainterPath keel;
    // The keel is a triangle hanging below kConsole, whose bottom is at 368 + 162 = 530; its tip
    // reaches y = 556.
    keel.moveTo(372, 529);
    keel.lineTo(400, 556);
    keel.lineTo(428, 529);
    keel.closeSubpath();
    return Chamfered(kConsole, 18).united(keel);
}

// A ridge line by midpoint displacement, closed along the bottom of the canvas.
QPainterPath Ridge(qreal base, qreal amplitude, qreal roughness, uint32_t seed) {
    // n must be a power of two so that halving the step always lands on whole indices: 128, 64,
    // ..., 2.
    const int n = 128;
    std::vector<qreal> y(n + 1, base);
    Random rnd(seed);
    // The ends vary by at most half the amplitude; for amplitude 70 that is ±35 around base.
    y[0] = base + rnd.Range(-amplitude, amplitude) * 0.5;
    y[n] = base + rnd.Range(-amplitude, amplitude) * 0.5;
    qreal spread = amplitude;
    // Each pass fills the midpoints between already-set samples. At step 128 only y[64] is set, as
    // the mean of y[0] and y[128] plus up to ±70. The spread then shrinks by roughness, to ±43.4
    // with 0.62, so finer detail moves less.
    for (int step = n; step > 1; step /= 2) {
        for (int i = step / 2; i < n; i += step)
            y[i] = (y[i - step / 2] + y[i + step / 2]) / 2 + rnd.Range(-spread, spread);
        spread *= roughness;
    }
    QPainterPath path;
    path.moveTo(0, kCanvas.height());
    // Dividing by qreal(n) keeps x fractional, giving 800 / 128 = 6.25 px per sample. The path
    // runs from the bottom-left corner along the ridge and back down, so filling it covers
    // everything below the line.
    for (int i = 0; i <= n; ++i) path.lineTo(i * kCanvas.width() / qreal(n), y[i]);
    path.lineTo(kCanvas.width(), kCanvas.height());
    path.closeSubpath();
    return path;
}

void DrawSky(QPainter& p) {
    QLinearGradient sky(0, 8, 0, 412);
    sky.setColorAt(0.0, QColor(7, 6, 15));
    sky.setColorAt(0.45, QColor(22, 16, 40));
    sky.setColorAt(0.75, QColor(52, 28, 58));
    sky.setColorAt(1.0, QColor(18, 12, 26));
    p.fillRect(QRect(QPoint(0, 0), kCanvas), sky);

    // Each drawing step passes its own seed to Random.
    Random rnd(7);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 160; ++i) {
        const QPointF at(rnd.Range(0, 800), rnd.Range(8, 280));
        const qreal size = rnd.Range(0.4, 1.3);
        // Star alpha falls with height by (1 - y / 340). Since y stays at or below 280, the factor
        // never drops under about 0.18, so stars fade toward the horizon without vanishing.
        p.setBrush(QColor(230, 225, 255, int(rnd.Range(30, 200) * (1 - at.y() / 340))));
        p.drawEllipse(at, size, size);
    }

    // The moon, with a wide halo.
    const QPointF moon(600, 108);
    QRadialGradient halo(moon, 150);
    halo.setColorAt(0, QColor(200, 190, 230, 90));
    halo.setColorAt(0.3, QColor(140, 110, 180, 35));
    halo.setColorAt(1, QColor(80, 50, 120, 0));
    p.setBrush(halo);
    p.drawEllipse(moon, 150, 150);
    // The disc's gradient centre sits up and left of the moon's centre, so that side is lightest.
    QRadialGradient disc(moon - QPointF(8, 10), 40);
    disc.setColorAt(0, QColor(246, 240, 226));
    disc.setColorAt(1, QColor(178, 168, 160));
    p.setBrush(disc);
    p.drawEllipse(moon, 32, 32);
    // Each tuple is a crater's offset from the moon's centre and its radius.
    for (const auto& [dx, dy, r] :
         {std::tuple{-10.0, 6.0, 7.0}, {9.0, -8.0, 5.0}, {6.0, 13.0, 4.0}}) {
        p.setBrush(QColor(120, 110, 110, 45));
        p.drawEllipse(moon + QPointF(dx, dy), r, r);
    }
}

// A keep with two towers on a crag, its windows lit.
void DrawCastle(QPainter& p, const QColor& stone) {
    QPainterPath castle;
    // Every piece is united into one path, so overlapping towers, roofs and crag fill once with a
    // single colour and no seams.
    const auto block = [&](qreal x, qreal y, qreal w, qreal h) {
        QPainterPath b;
        b.addRect(x, y, w, h);
        castle = castle.united(b);
    };
    const auto roof = [&](qreal x, qreal y, qreal w, qreal h) {
        QPainterPath r;
        // A roof overhangs its tower by 2 px on each side. For example, roof(180, 236, 18, 30)
        // spans x 178 to 200 with its apex at (189, 206).
        r.moveTo(x - 2, y);
        r.lineTo(x + w / 2, y - h);
        r.lineTo(x + w + 2, y);
        r.closeSubpath();
        castle = castle.united(r);
    };
    block(196, 268, 64, 70);   // keep
    block(180, 236, 18, 100);  // left tower
    roof(180, 236, 18, 30);
    block(252, 222, 20, 116);  // right tower
    roof(252, 222, 20, 38);
    block(222, 250, 14, 20);  // keep turret
    roof(222, 250, 14, 18);
    for (int i = 0; i < 4; ++i) block(198 + i * 16, 262, 8, 7);  // battlements
    QPainterPath crag;
    crag.moveTo(150, 360);
    crag.lineTo(176, 330);
    crag.lineTo(200, 336);
    crag.lineTo(280, 332);
    crag.lineTo(300, 346);
    crag.lineTo(330, 360);
    crag.closeSubpath();
    p.fillPath(castle.united(crag), stone);

    p.setPen(Qt::NoPen);
    for (const QPointF w : {QPointF(187, 252), QPointF(260, 240), QPointF(260, 262),
                            QPointF(214, 290), QPointF(236, 300), QPointF(187, 284)}) {
        // Each window is a warm glow of radius 9 under a 3 x 5 pane centred on the point.
        QRadialGradient glow(w, 9);
        glow.setColorAt(0, QColor(255, 170, 70, 150));
        glow.setColorAt(1, QColor(255, 120, 40, 0));
        p.setBrush(glow);
        p.drawEllipse(w, 9, 9);
        p.setBrush(QColor(255, 196, 110));
        p.drawRect(QRectF(w.x() - 1.5, w.y() - 2.5, 3, 5));
    }
}

void DrawLandscape(QPainter& p) {
    // Layers go far to near: the far ridge, a mist band, the mid ridge, the castle, fog, then the
    // darkest near ridge. Later layers hide the lower parts of earlier ones.
    p.fillPath(Ridge(258, 70, 0.62, 11), QColor(44, 32, 66));
    QLinearGradient mist(0, 240, 0, 330);
    mist.setColorAt(0, QColor(120, 90, 150, 0));
    mist.setColorAt(1, QColor(120, 90, 150, 70));
    p.fillRect(QRectF(0, 240, 800, 90), mist);
    const QColor mid(26, 19, 40);
    p.fillPath(Ridge(322, 50, 0.6, 23), mid);
    // The castle shares the mid ridge's colour, so its crag merges into that ridge.
    DrawCastle(p, mid);
    QLinearGradient fog(0, 300, 0, 372);
    fog.setColorAt(0, QColor(150, 120, 170, 0));
    // The fog is densest at 70% of its band, about y = 350, which veils the castle's foot, then
    // fades again before the near ridge.
    fog.setColorAt(0.7, QColor(150, 120, 170, 55));
    fog.setColorAt(1, QColor(150, 120, 170, 0));
    p.fillRect(QRectF(0, 300, 800, 72), fog);
    p.fillPath(Ridge(376, 26, 0.58, 37), QColor(12, 9, 18));
}

void DrawTitle(QPainter& p, const Fonts& fonts) {
    QPainterPath text;
    const QFont font = Face(fonts.display, 54, QFont::Bold, 9);
    // The text is laid out at the origin and then moved so its centre is at x = 400 and its bottom
    // at y = 200. placed is the box after that move.
    text.addText(0, 0, font, "KORVESSA");
    const QRectF box = text.boundingRect();
    text.translate(400 - box.center().x(), 200 - box.bottom());
    const QRectF placed = text.boundingRect();

    // An ember glow behind the letters.
    QImage glow = NewCanvas(kCanvas);
    {
        QPainter g(&glow);
        g.setRenderHint(QPainter::Antialiasing);
        g.setPen(QPen(QColor(255, 90, 30, 150), 6));
        g.setBrush(QColor(255, 90, 30, 150));
        g.drawPath(text);
    }
    p.drawImage(0, 0, Blurred(glow, 12));

    p.setPen(QPen(QColor(12, 6, 4), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // A dark outline 2 px lower acts as a drop shadow. The gold fill then spans the letters' own
    // height, and a thin brown line edges them.
    p.drawPath(text.translated(0, 2));
    p.setPen(Qt::NoPen);
    p.setBrush(Gold(placed.top(), placed.bottom()));
    p.drawPath(text);
    p.setPen(QPen(QColor(70, 44, 14), 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawPath(text);

    // A rule under the title with a diamond in the middle.
    const qreal y = placed.bottom() + 12;
    QLinearGradient rule(placed.left(), 0, placed.right(), 0);
    rule.setColorAt(0, QColor(200, 160, 80, 0));
    rule.setColorAt(0.5, QColor(230, 190, 110, 230));
    rule.setColorAt(1, QColor(200, 160, 80, 0));
    p.setPen(QPen(QBrush(rule), 1.5));
    p.drawLine(QPointF(placed.left(), y), QPointF(placed.right(), y));
    QPainterPath diamond;
    // The diamond is 12 px wide and 10 px tall, centred at x = 400 on the rule.
    diamond.moveTo(400, y - 5);
    diamond.lineTo(406, y);
    diamond.lineTo(400, y + 5);
    diamond.lineTo(394, y);
    diamond.closeSubpath();
    p.setPen(QPen(QColor(20, 10, 4), 1));
    p.setBrush(Gold(y - 5, y + 5));
    p.drawPath(diamond);
}

void DrawPlate(QPainter& p, const QPainterPath& plate) {
    const QRectF box = plate.boundingRect();
    // The gradient spans the plate's own bounding box, so any plate gets the same dark-to-darker
    // shading from top to bottom.
    QLinearGradient stone(0, box.top(), 0, box.bottom());
    stone.setColorAt(0, QColor(30, 26, 36));
    stone.setColorAt(1, QColor(12, 10, 16));
    p.fillPath(plate, stone);
}

void DrawConsole(QPainter& p, const QPainterPath& shape) {
    const QPainterPath console = Console();
    // The console's shadow is clipped to the window outline and offset upward, so it darkens only
    // the backdrop above the console, inside the silhouette.
    p.save();
    p.setClipPath(shape);
    DrawShadow(p, kCanvas, console, QPointF(0, -4), 8, 160);
    p.restore();
    DrawPlate(p, console);
    p.save();
    p.setClipPath(console);
    // The grain rectangle is extended 30 px down to cover the keel, whose tip at 556 lies below
    // the console rectangle's bottom at 530.
    Grain(p, kConsole.toAlignedRect().adjusted(0, 0, 0, 30), 6, 41);
    // A faint inner line a few pixels inside the rim, as if engraved.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(200, 160, 90, 50), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(Chamfered(kConsole.adjusted(7, 7, -7, -7), 13));
    // Restoring the clip before StrokeGold lets the gold line lie on both sides of the console
    // edge instead of being cut in half.
    p.restore();
    StrokeGold(p, console, 3);
}

// Where the form puts a visible control, the backdrop gives it a seat.
void DrawSockets(QPainter& p, const Layout& l) {
    // Controls with no Visible property count as visible. Images and labels get no seat.
    for (const korv::FormObject& c : l.form.children) {
        if (!c.Bool("Visible", true) || c.className == "TImage" || c.className == "TLabel")
            continue;
        const QRectF r = l.Rect(c.name);
        if (c.className == "TALProgressBar") {
            DrawSocket(p, r.adjusted(-2, -2, 2, 2), 4);
        } else if (IsRoundButton(c.name)) {
            QPainterPath ring;
            // The ring's radius comes from the width alone, 3 px beyond the button's half-width.
            ring.addEllipse(r.center(), r.width() / 2.0 + 3, r.width() / 2.0 + 3);
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.fillPath(ring, QColor(4, 3, 6));
            p.restore();
            StrokeGold(p, ring, 1.5);
        } else {
            // Tall controls get a wider margin and a larger second argument: a 32 px tall button
            // grows by 3 px on each side with 6, a 24 px one by 2 with 3.
            const qreal grow = r.height() >= 30 ? 3 : 2;
            DrawSocket(p, r.adjusted(-grow, -grow, grow, grow), r.height() >= 30 ? 6 : 3);
        }
    }
}

// Thin ornamental rules above and below the status lines.
void DrawStatusRules(QPainter& p, const Layout& l) {
    const QRectF top = l.Rect("speedStatus");
    const QRectF bottom = l.Rect("lblStatus");
    // One rule 5 px above speedStatus and one 6 px below lblStatus. The +0.5 centres each 1 px
    // line on a pixel row, and its ends fade over the outer 20%.
    for (const qreal y : {top.top() - 5, bottom.bottom() + 6}) {
        QLinearGradient rule(170, 0, 515, 0);
        rule.setColorAt(0, QColor(190, 150, 80, 0));
        rule.setColorAt(0.2, QColor(190, 150, 80, 120));
        rule.setColorAt(0.8, QColor(190, 150, 80, 120));
        rule.setColorAt(1, QColor(190, 150, 80, 0));
        p.setPen(QPen(QBrush(rule), 1));
        p.drawLine(QPointF(170, y + 0.5), QPointF(515, y + 0.5));
    }
}

}  // namespace

// The crest circle reaches from y = 12 to 140, above the body's top at 40, so it shows as a bump.
// simplified() merges the overlapping parts into one outline.
QPainterPath Silhouette() {
    QPainterPath crest;
    crest.addEllipse(kCrest, kCrestRadius, kCrestRadius);
    return Chamfered(kBody, 20)
        .united(Chamfered(kLeftTab, 8))
        .united(Chamfered(kRightTab, 8))
        .united(crest)
        .united(Console())
        .simplified();
}

QImage DrawBackdrop(const Layout& layout, const Fonts& fonts) {
    QImage image = NewCanvas(kCanvas);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = Silhouette();
    // The window's drop shadow falls 6 px down, outside the clip, so it shows around the outline.
    DrawShadow(p, kCanvas, shape, QPointF(0, 6), 10, 200);

    p.save();
    p.setClipPath(shape);
    DrawSky(p);
    DrawLandscape(p);
    // The vignette stays clear out to 55% of its radius, about 258 px from (400, 220), and darkens
    // toward the corners.
    QRadialGradient vignette(QPointF(400, 220), 470);
    vignette.setColorAt(0.55, QColor(0, 0, 0, 0));
    vignette.setColorAt(1.0, QColor(0, 0, 0, 170));
    p.fillRect(image.rect(), vignette);
    Grain(p, image.rect(), 4, 3);
    // Restoring before the gold stroke leaves the rim unclipped, so the whole line shows over the
    // soft edge.
    p.restore();

    StrokeGold(p, shape, 3.5);
    DrawConsole(p, shape);
    const QPainterPath sidePlate = Chamfered(QRectF(640, 300, 104, 74), 10);
    DrawPlate(p, sidePlate);
    StrokeGold(p, sidePlate, 1.5);
    DrawSockets(p, layout);
    DrawStatusRules(p, layout);
    // The emblem is drawn 4 px inside the crest's radius, and the title is painted last so it
    // covers everything else.
    DrawEmblem(p, kCrest, kCrestRadius - 4);
    DrawTitle(p, fonts);
    return image;
}

}  // namespace skin
