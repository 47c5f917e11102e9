#include "ImgBtn.h"

#include <QMouseEvent>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <string>

#include "platform/Dialogs.h"

namespace korv {

TImgBtn::TImgBtn(QWidget* parent) : TImage(parent), FTimer(new QTimer(this)) {
    connect(FTimer, &QTimer::timeout, this, &TImgBtn::OnTimer);
    SetInterval(FInterval);
}

void TImgBtn::SetOverPict(const QImage& picture) {
    OverPict = ToTruecolour(picture);
    preprocess(OverPict, FOverFrames);
}

void TImgBtn::SetDownPict(const QImage& picture) {
    DownPict = ToTruecolour(picture);
    preprocess(DownPict, FDownFrames);
}

void TImgBtn::SetUpPict(const QImage& picture) {
    UpPict = ToTruecolour(picture);
    preprocess(UpPict, FUpFrames);
}

void TImgBtn::SetDisPict(const QImage& picture) {
    DisPict = ToTruecolour(picture);
    preprocess(DisPict, FDisFrames);
}

void TImgBtn::SetFramesCount(uint32_t count) {
    FFrame = 0;
    if (count == 0) {
        FFramesCount = 1;
        return;
    }
    FFramesCount = count;
    FPrepared = false;
}

void TImgBtn::SetInterval(uint32_t interval) {
    FInterval = interval;
    if (interval == 0) {
        // Qt's zero-period timer would fire whenever the event loop is idle.
        FTimer->stop();
        return;
    }
    FTimer->start(static_cast<int>(std::min<uint32_t>(interval, INT_MAX)));
}

void TImgBtn::SetEnabled(bool enabled) {
    FState = enabled ? kStateUp : kStateDisabled;
    SetPicture(enabled ? UpPict : DisPict);  // invalidates
    QWidget::setEnabled(enabled);
    FEnabled = enabled;
}

void TImgBtn::preprocess(const QImage& picture, std::vector<QImage>& frames) {
    frames.clear();
    if (picture.isNull()) return;
    const int w = width();
    const int h = height();
    if (picture.width() == w && picture.height() == h) return;
    const int64_t stripHeight = int64_t{h} * FFramesCount;
    if (picture.width() != w || picture.height() != stripHeight) {
        const UnicodeString text =
            u"Wymiarowości się nie zgadzają w \"" + objectName().toStdU16String() + u"\".";
        const std::string caption = std::to_string(picture.width()) + "x" +
                                    std::to_string(picture.height()) + "; " + std::to_string(w) +
                                    "x" + std::to_string(stripHeight);
        MessageBox(text, U(caption), MB_OK);
        return;
    }
    // Pictures assigned directly have not been converted yet.
    const QImage strip = ToTruecolour(picture);
    frames.reserve(FFramesCount);
    frames.push_back(strip.copy(0, 0, w, h));
    for (uint32_t k = 1; k < FFramesCount; ++k) {
        QImage frame = frames.back();  // detached by the first scanLine()
        for (int y = 0; y < h; ++y) {
            auto* out = reinterpret_cast<QRgb*>(frame.scanLine(y));
            const auto* diff =
                reinterpret_cast<const QRgb*>(strip.constScanLine(static_cast<int>(k) * h + y));
            for (int x = 0; x < w; ++x) out[x] ^= diff[x] & RGB_MASK;
        }
        frames.push_back(std::move(frame));
    }
}

void TImgBtn::ShowStatePicture() {
    const QImage* source = nullptr;
    const std::vector<QImage>* frames = nullptr;
    switch (FState) {
        case kStateDisabled:
            source = &DisPict;
            frames = &FDisFrames;
            break;
        case kStateDown:
            source = &DownPict;
            frames = &FDownFrames;
            break;
        case kStateOver:
            source = &OverPict;
            frames = &FOverFrames;
            break;
        case kStateUp:
            source = &UpPict;
            frames = &FUpFrames;
            break;
        default:
            return;
    }
    // A frame list is either empty or FFramesCount long, and FFrame stays below that.
    SetPicture(frames->empty() ? *source : (*frames)[FFrame]);
}

void TImgBtn::OnTimer() {
    // Set first: a box reporting a bad strip runs its own event loop, and the
    // ticks it lets through must not split again.
    if (!FPrepared) {
        FPrepared = true;
        preprocess(OverPict, FOverFrames);
        preprocess(DownPict, FDownFrames);
        preprocess(UpPict, FUpFrames);
        preprocess(DisPict, FDisFrames);
    }
    ShowStatePicture();
    FFrame = (FFrame + 1) % FFramesCount;
}

bool TImgBtn::event(QEvent* event) {
    // Qt keeps mouse events from a disabled widget. A button disabled while held
    // must still see the release, or it would stay pressed and ignore the pointer
    // once enabled again.
    if (event->type() == QEvent::MouseButtonRelease && !isEnabled()) {
        mouseReleaseEvent(static_cast<QMouseEvent*>(event));
        return true;
    }
    return TImage::event(event);
}

void TImgBtn::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && FEnabled) {
        FState = kStateDown;
        ShowStatePicture();
        FPressed = true;
    }
    TImage::mousePressEvent(event);
}

void TImgBtn::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isEnabled()) {
        FState = kStateUp;
        ShowStatePicture();
    }
    FPressed = false;
    TImage::mouseReleaseEvent(event);
}

void TImgBtn::enterEvent(QEnterEvent* event) {
    if (FEnabled && !FPressed) {
        FState = kStateOver;
        ShowStatePicture();
    }
    TImage::enterEvent(event);
}

void TImgBtn::leaveEvent(QEvent* event) {
    if (FEnabled && !FPressed) {
        FState = kStateUp;
        ShowStatePicture();
    }
    TImage::leaveEvent(event);
}

}  // namespace korv
