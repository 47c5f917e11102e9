/*
 * Draws every button picture the skin needs. ButtonFrames maps a form control's name to one of the
 * drawing routines and returns a list of frames for one state. Only the over state varies from
 * frame to frame, through a glow value that only the round buttons use. DrawCommand picks the word
 * and font from the command and language, and the colours from ToneOf, for the enamel plate
 * buttons. IsRoundButton names the same two controls that ButtonFrames draws round, and Backdrop
 * uses it to give those controls round seats.
 */
#include "Buttons.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <stdexcept>

#include "Paint.h"

namespace skin {

namespace {

// A word as an outline, centred in a box, shrunk when it would not fit.
QPainterPath CentredText(const QString& text, const QFont& font, const QRectF& box) {
    QPainterPath path;
    path.addText(0, 0, font, text);
    QRectF r = path.boundingRect();
    // The scale never goes above 1, so text only shrinks. A word 120 px wide in a 100 px box is
    // drawn at 0.833.
    const qreal scale = std::min({1.0, box.width() / r.width(), box.height() / r.height()});
    QTransform t;
    t.scale(scale, scale);
    path = t.map(path);
    r = path.boundingRect();
    // The scaled outline's bounding box is centred on the box's centre.
    return path.translated(box.center() - r.center());
}

QPainterPath TextOnLine(const QString& text, const QFont& font, const QRectF& box) {
    QPainterPath path = CentredText(text, font, box);
    // Keeps CentredText's vertical placement but moves the text's left edge to the box's left
    // edge.
    return path.translated(box.left() - path.boundingRect().left(), 0);
}

QColor Mix(const QColor& a, const QColor& b, qreal t) {
    // Each channel, alpha included, moves linearly from a (t = 0) to b (t = 1).
    return QColor::fromRgbF(
        a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
        a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

struct Tone {
    QColor top, bottom, text;
};

// Start: crimson enamel. Full-check: dark bronze. Disabled: cold grey stone.
Tone ToneOf(Command command, State state) {
    // Disabled ignores the command, so both buttons look the same when disabled.
    if (state == State::Disabled)
        return {QColor(62, 58, 64), QColor(30, 28, 32), QColor(130, 124, 118)};
    Tone t = command == Command::Start
                 ? Tone{QColor(168, 34, 24), QColor(74, 10, 8), QColor(255, 230, 170)}
                 : Tone{QColor(86, 62, 34), QColor(34, 22, 12), QColor(240, 218, 170)};
    // Only Over changes the tone; Down uses the normal colours.
    if (state == State::Over) {
        t.top = t.top.lighter(135);
        t.bottom = t.bottom.lighter(135);
        t.text = QColor(255, 248, 220);
    }
    return t;
}

// The gold-rimmed plates with words on them (Start, Full-check).
QImage DrawPlateButton(QSize size, const QString& word, const QFont& font, const Tone& tone,
                       bool glow, bool gold) {
    QImage image = NewCanvas(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Insetting by 1 px keeps the rim's stroke inside the image.
    const QRectF r = QRectF(QPointF(0, 0), size).adjusted(1, 1, -1, -1);
    // The corner cut scales with height: 22% of a 40 px button is 8.8 px.
    const qreal cut = size.height() * 0.22;
    const QPainterPath plate = Chamfered(r, cut);
    QLinearGradient fill(0, r.top(), 0, r.bottom());
    fill.setColorAt(0, tone.top);
    fill.setColorAt(1, tone.bottom);
    p.fillPath(plate, fill);
    if (glow) {
        QRadialGradient light(r.center(), r.width() * 0.55);
        light.setColorAt(0, QColor(255, 180, 90, 110));
        light.setColorAt(1, QColor(255, 120, 40, 0));
        p.fillPath(plate, light);
    }
    // Enamel sheen on the upper half.
    QLinearGradient sheen(0, r.top(), 0, r.center().y());
    sheen.setColorAt(0, QColor(255, 255, 255, 55));
    sheen.setColorAt(1, QColor(255, 255, 255, 0));
    // The sheen covers only the upper half, with 2 px margins and a cut 1 px smaller than the
    // plate's.
    p.fillPath(Chamfered(r.adjusted(2, 2, -2, -r.height() / 2), cut - 1), sheen);

    if (gold) {
        // Enabled plates get a gold rim, 2 px wide from 30 px tall up and 1.2 px below that.
        // Disabled plates get a thin grey line.
        StrokeGold(p, plate, size.height() >= 30 ? 2.0 : 1.2);
    } else {
        p.setPen(QPen(QColor(110, 104, 100), 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(plate);
    }

    // The text box stays clear of the corner cuts by cut + 2 px on each side.
    const QRectF textBox = r.adjusted(cut + 2, 3, -cut - 2, -3);
    const QPainterPath text = CentredText(word, font, textBox);
    // A translucent black copy 1.2 px lower gives the letters a shadow.
    p.fillPath(text.translated(0, 1.2), QColor(0, 0, 0, 170));
    p.fillPath(text, tone.text);
    return image;
}

// The small gold glyphs of the window buttons.
enum class Glyph { Close, Minimise };

QImage DrawGlyphButton(QSize size, Glyph glyph, State state) {
    QImage image = NewCanvas(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(QPointF(0, 0), size);
    QPainterPath body;
    body.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
    p.fillPath(body, state == State::Down ? QColor(40, 8, 6) : QColor(22, 16, 20));
    p.setPen(QPen(QColor(150, 110, 50), 0.8));
    p.drawPath(body);
    const QColor ink = state == State::Over   ? QColor(255, 236, 190)
                       : state == State::Down ? QColor(200, 150, 80)
                                              : QColor(214, 172, 96);
    p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
    // Pressed glyphs drop half a pixel on a darker red body, so the button looks pushed in.
    const qreal shift = state == State::Down ? 0.5 : 0;
    const QPointF c = r.center() + QPointF(0, shift);
    if (glyph == Glyph::Close) {
        // The cross spans 5 x 5 px around the centre. The minimise bar is 5.6 px wide and 1.5 px
        // below centre.
        p.drawLine(c + QPointF(-2.5, -2.5), c + QPointF(2.5, 2.5));
        p.drawLine(c + QPointF(-2.5, 2.5), c + QPointF(2.5, -2.5));
    } else {
        p.drawLine(c + QPointF(-2.8, 1.5), c + QPointF(2.8, 1.5));
    }
    return image;
}

// Round buttons on the side plate: the web site (a globe) and the social page.
enum class Medal { Globe, Social };

QImage DrawRoundButton(QSize size, Medal medal, State state, qreal glow, const Fonts& fonts) {
    QImage image = NewCanvas(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(size.width() / 2.0, size.height() / 2.0 + (state == State::Down ? 0.5 : 0));
    // Taking 0.8 px off the half-size keeps the 1.4 px rim, which reaches 0.7 px outward, inside
    // the image.
    const qreal radius = std::min(size.width(), size.height()) / 2.0 - 0.8;
    // The gradient's centre sits 0.4 radius above the disc's centre and reaches 1.3 radii, so the
    // top is lit.
    QRadialGradient disc(c - QPointF(0, radius * 0.4), radius * 1.3);
    disc.setColorAt(0, state == State::Down ? QColor(60, 30, 14) : QColor(84, 58, 30));
    disc.setColorAt(1, QColor(18, 10, 6));
    p.setPen(QPen(QBrush(Gold(c.y() - radius, c.y() + radius)), 1.4));
    p.setBrush(disc);
    p.drawEllipse(c, radius, radius);
    if (glow > 0) {
        QRadialGradient light(c, radius);
        // The glow's centre alpha follows glow: 200 at 1.0, 20 at 0.1.
        light.setColorAt(0, QColor(255, 190, 90, int(200 * glow)));
        light.setColorAt(1, QColor(255, 120, 30, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(light);
        p.drawEllipse(c, radius - 1, radius - 1);
    }
    // The ink moves toward pale cream as the glow rises. Negative glow is clamped to the base
    // gold.
    const QColor ink = Mix(QColor(214, 176, 104), QColor(255, 246, 220), std::max(glow, 0.0));
    if (medal == Medal::Globe) {
        const qreal g = radius * 0.58;
        p.setPen(QPen(ink, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, g, g);
        // The globe is an outer circle at 0.58 of the radius, a narrow meridian ellipse, an
        // equator and two thinner parallels at half its height.
        p.drawEllipse(c, g * 0.42, g);
        p.drawLine(c - QPointF(g, 0), c + QPointF(g, 0));
        p.setPen(QPen(ink, 0.8));
        p.drawLine(c + QPointF(-g * 0.85, -g * 0.5), c + QPointF(g * 0.85, -g * 0.5));
        p.drawLine(c + QPointF(-g * 0.85, g * 0.5), c + QPointF(g * 0.85, g * 0.5));
    } else {
        const QPainterPath f =
            CentredText("f", Face(fonts.serif, 17), QRectF(c - QPointF(6, 7), QSizeF(12, 14)));
        p.fillPath(f, ink);
    }
    return image;
}

// The forum and account links on the top-left plate: words with a diamond.
QImage DrawLinkButton(QSize size, const QString& word, State state, const Fonts& fonts) {
    QImage image = NewCanvas(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = state == State::Over   ? QColor(255, 240, 200)
                       : state == State::Down ? QColor(170, 128, 64)
                                              : QColor(214, 176, 104);
    // Pressed links drop half a pixel; the diamond and text follow mid.
    const qreal mid = size.height() / 2.0 + (state == State::Down ? 0.5 : 0);
    QPainterPath diamond;
    diamond.moveTo(6, mid - 4);
    diamond.lineTo(10, mid);
    diamond.lineTo(6, mid + 4);
    diamond.lineTo(2, mid);
    diamond.closeSubpath();
    p.fillPath(diamond, ink);
    // The text starts 16 px in, past the diamond that spans x 2 to 10, in a 12 px tall box.
    const QRectF box(16, mid - 6, size.width() - 20, 12);
    const QPainterPath text = TextOnLine(word, Face(fonts.serif, 13, QFont::Bold, 1.5), box);
    if (state == State::Over) {
        QLinearGradient under(box.left(), 0, box.right(), 0);
        under.setColorAt(0, QColor(255, 200, 120, 160));
        under.setColorAt(1, QColor(255, 200, 120, 0));
        // Only hovered links get an underline, 2 px below the text box and fading to the right.
        p.fillRect(QRectF(box.left(), box.bottom() + 2, box.width(), 1), under);
    }
    p.fillPath(text.translated(0, 1), QColor(0, 0, 0, 160));
    p.fillPath(text, ink);
    return image;
}

// The language chips: a tiny enamel plate with the language's short name.
QImage DrawLanguageButton(QSize size, const QString& word, const QFont& font, State state) {
    QImage image = NewCanvas(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath chip;
    chip.addRoundedRect(r, 2, 2);
    const bool off = state == State::Disabled;
    QLinearGradient fill(0, r.top(), 0, r.bottom());
    fill.setColorAt(0, off                    ? QColor(50, 48, 52)
                       : state == State::Over ? QColor(150, 40, 30)
                                              : QColor(110, 24, 18));
    fill.setColorAt(1, off ? QColor(26, 24, 28) : QColor(40, 8, 6));
    p.fillPath(chip, fill);
    p.setPen(QPen(off ? QColor(100, 96, 92) : QColor(200, 160, 80), 1));
    p.drawPath(chip);
    const QColor ink = off                    ? QColor(120, 114, 108)
                       : state == State::Over ? QColor(255, 250, 230)
                                              : QColor(240, 216, 160);
    // A pressed chip's text box moves down half a pixel; the chip itself stays in place.
    const QRectF box = r.adjusted(2, 2 + (state == State::Down ? 0.5 : 0), -2, -2);
    p.fillPath(CentredText(word, font, box), ink);
    return image;
}

}  // namespace

bool IsRoundButton(const std::string& control) {
    return control == "WebsiteBtn" || control == "FbBtn";
}

std::vector<QImage> ButtonFrames(const std::string& control, State state, QSize size, int frames,
                                 const Fonts& fonts) {
    std::vector<QImage> out;
    for (int k = 0; k < frames; ++k) {
        // The over picture breathes: its glow rises and falls once per loop.
        const qreal glow =
            state != State::Over ? 0 : 0.55 - 0.45 * std::cos(2 * M_PI * k / std::max(frames, 1));
        // Every frame is redrawn in full, so controls that ignore glow yield identical frames. A
        // frames value of zero or less yields an empty list.
        if (control == "CloseBtn") {
            out.push_back(DrawGlyphButton(size, Glyph::Close, state));
        } else if (control == "MinBtn") {
            out.push_back(DrawGlyphButton(size, Glyph::Minimise, state));
        } else if (control == "WebsiteBtn") {
            out.push_back(DrawRoundButton(size, Medal::Globe, state, glow, fonts));
        } else if (control == "FbBtn") {
            out.push_back(DrawRoundButton(size, Medal::Social, state, glow, fonts));
        } else if (control == "ForumBtn") {
            out.push_back(DrawLinkButton(size, "FORUM", state, fonts));
        } else if (control == "CpBtn") {
            out.push_back(DrawLinkButton(size, "ACCOUNT", state, fonts));
        } else if (control == "engBtn") {
            out.push_back(DrawLanguageButton(size, "EN", Face(fonts.serif, 9), state));
        } else if (control == "secondlangBtn") {
            out.push_back(
                DrawLanguageButton(size, QString::fromUtf8("ع"), Face(fonts.arabic, 11), state));
        } else {
            // A control name that has no drawing routine here stops the build.
            throw std::runtime_error("the skin has no pictures for " + control);
        }
    }
    return out;
}

QImage DrawCommand(Command command, Language language, State state, QSize size,
                   const Fonts& fonts) {
    const bool arabic = language == Language::Arabic;
    const bool start = command == Command::Start;
    const QString word = start ? (arabic ? QString::fromUtf8("ابدأ اللعب") : QString("PLAY"))
                               : (arabic ? QString::fromUtf8("فحص كامل") : QString("Full check"));
    const QFont font =
        start ? (arabic ? Face(fonts.arabic, 20) : Face(fonts.display, 24, QFont::Bold, 6))
              : (arabic ? Face(fonts.arabic, 12) : Face(fonts.serif, 12, QFont::Bold, 0.5));
    // Only hovered plates glow, and only disabled plates lose the gold rim.
    return DrawPlateButton(size, word, font, ToneOf(command, state), state == State::Over,
                           state != State::Disabled);
}

}  // namespace skin
