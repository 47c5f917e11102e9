// The windows' shapes: the backdrop's picture with per-pixel alpha, the
// foreground cut to its visible controls, and the foreground's drag areas.
#include <xcb/xcb.h>

#include <QBitmap>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QShowEvent>
#include <algorithm>
#include <vector>

#include "components/ALProgressBar.h"
#include "components/Image.h"
#include "components/ImgBtn.h"
#include "components/Label.h"
#include "platform/gui/QtPicture.h"
#include "window/MainWnd.h"

namespace korv {

namespace {

xcb_connection_t* X11Connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* c, const std::string& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    return atom;
}

// Whether a compositing manager blends translucent windows: on X11 it owns the
// selection _NET_WM_CM_S0; other platforms always composite.
bool HasCompositor() {
    xcb_connection_t* c = X11Connection();
    if (!c) return true;
    const xcb_atom_t atom = Atom(c, "_NET_WM_CM_S0");
    if (atom == XCB_ATOM_NONE) return false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom), nullptr);
    const bool owned = owner && owner->owner != XCB_NONE;
    free(owner);
    return owned;
}

// Adds the skip-taskbar and skip-pager states to a window that is not mapped
// yet; Qt keeps the states it finds there when it maps the window.
void SkipTaskbarAndPager(QWidget& window) {
    xcb_connection_t* c = X11Connection();
    if (!c) return;
    const auto w = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t state = Atom(c, "_NET_WM_STATE");
    std::vector<xcb_atom_t> atoms;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        atoms.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    for (const char* name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        const xcb_atom_t atom = Atom(c, name);
        if (atom != XCB_ATOM_NONE && std::find(atoms.begin(), atoms.end(), atom) == atoms.end()) {
            atoms.push_back(atom);
        }
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, state, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(atoms.size()), atoms.data());
    xcb_flush(c);
}

// A one-bit picture in which index 1 is a set pixel of the bitmap made of it.
QImage Bits(QSize size) {
    QImage bits(size, QImage::Format_MonoLSB);
    bits.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    bits.fill(0);
    return bits;
}

QRegion RegionOf(const Mask& mask) {
    QRegion region;
    for (const Rect& r : mask.Rects()) region += QRect(r.left, r.top, r.Width(), r.Height());
    return region;
}

}  // namespace

void TMainForm::SetupBackdrop(const Picture& image) {
    if (HasCompositor()) {
        // Premultiplied, as a layered window blends it over the desktop.
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_NoSystemBackground);
        backdrop_ = gui::ToQImage(Premultiplied(image));
        backdrop_.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    } else {
        // Nothing blends: the window is cut to the picture's alpha instead and
        // shows its straight colours.
        QImage bits = Bits(QSize(image.width, image.height));
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                if (Alpha(image.At(x, y)) >= 128) bits.setPixel(x, y, 1);
            }
        }
        setMask(QBitmap::fromImage(bits));
        backdrop_ = gui::ToQImage(Opaque(image)).convertToFormat(QImage::Format_RGB32);
    }
    update();
}

void TMainForm::paintEvent(QPaintEvent* event) {
    if (backdrop_.isNull()) return QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, backdrop_);
}

void TMainForm::showEvent(QShowEvent* event) {
    // The backdrop is the launcher's one entry in the taskbar and the pager.
    if (!IsBackdrop() && !event->spontaneous()) SkipTaskbarAndPager(*this);
    QWidget::showEvent(event);
}

void TMainForm::ShapeForeground() {
    // The window's own ground is white and see-through where a compositor
    // blends: what no control paints inside the shape (the hidden news panel's
    // rectangle, the background picture's clear pixels) shows the backdrop.
    const bool compositor = HasCompositor();
    if (compositor) {
        setAttribute(Qt::WA_TranslucentBackground);
    } else {
        QPalette ground = palette();
        ground.setColor(QPalette::Window, Qt::white);
        setPalette(ground);
        setAutoFillBackground(true);
    }
    QRegion region = RegionOf(ForegroundRegion(ShapeControls(), width(), height()));
    // Without a compositor the white ground would show wherever the backdrop,
    // cut to its picture's opaque part, leaves the desktop visible.
    if (!compositor && MainForm && MainForm != this && !MainForm->mask().isEmpty()) {
        region &= MainForm->mask();
    }
    setMask(region);
}

std::vector<ShapeControl> TMainForm::ShapeControls() const {
    std::vector<ShapeControl> shape;
    for (const SkinControl& c : form_.form.controls) {
        const QWidget* w = form_.Control(c.name);
        if (!w) continue;
        const auto* button = qobject_cast<const TImgBtn*>(w);
        const auto* label = qobject_cast<const TLabel*>(w);
        const QRect g = w->geometry();
        shape.push_back({c.name, c.className,
                         Rect{g.left(), g.top(), g.right() + 1, g.bottom() + 1}, !w->isHidden(),
                         label ? label->Tag() : w->property("Tag").toInt(),
                         button ? &button->Core().Shown() : nullptr});
    }
    return shape;
}

void TMainForm::BuildDragMask() {
    FMask = korv::DragMask(ShapeControls(), width(), height());
}

bool TMainForm::HitDragArea(QPoint windowPos) const {
    if (IsBackdrop()) return true;
    return FMask.At(windowPos.x(), windowPos.y());
}

}  // namespace korv
