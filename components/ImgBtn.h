#pragma once
// The skin's picture button. It has a picture for each of its states (over,
// down, up, disabled); each is either still or an animation strip that the
// button's timer plays.
//
// An animation strip is a PNG exactly as wide as the control and FramesCount
// times as tall. Its top block (the control's height) is frame 0; every further
// block k holds, for each pixel's three colour bytes, the XOR of frame k with
// frame k-1. Frame 0's alpha serves every frame.

#include <QImage>
#include <cstdint>
#include <vector>

#include "components/Image.h"
#include "platform/Controls.h"

class QTimer;

namespace korv {

class TImgBtn : public TImage, public IButton {
    Q_OBJECT

  public:
    // Values of FState.
    enum : int { kStateDisabled = 0, kStateDown = 1, kStateOver = 2, kStateUp = 3 };

    explicit TImgBtn(QWidget* parent = nullptr);

    // The source pictures. Assigned directly, as the window does on a change of
    // language, they are split into frames only by the first tick after
    // SetFramesCount cleared FPrepared; the setters below split at once.
    QImage OverPict;
    QImage DownPict;
    QImage UpPict;
    QImage DisPict;

    // The picture shown changes only with the next state change or tick.
    void SetOverPict(const QImage& picture);
    void SetDownPict(const QImage& picture);
    void SetUpPict(const QImage& picture);
    void SetDisPict(const QImage& picture);

    // 0 stands for 1 and keeps the frames already made.
    void SetFramesCount(uint32_t count);
    uint32_t FramesCount() const { return FFramesCount; }
    // Milliseconds between ticks; 0 stops the timer, as the class library's does.
    void SetInterval(uint32_t interval);
    uint32_t Interval() const { return FInterval; }

    void SetEnabled(bool enabled) override;
    bool Enabled() const override { return FEnabled; }

    int State() const { return FState; }
    bool Pressed() const { return FPressed; }
    bool Prepared() const { return FPrepared; }
    uint32_t Frame() const { return FFrame; }
    const std::vector<QImage>& OverFrames() const { return FOverFrames; }
    const std::vector<QImage>& DownFrames() const { return FDownFrames; }
    const std::vector<QImage>& UpFrames() const { return FUpFrames; }
    const std::vector<QImage>& DisFrames() const { return FDisFrames; }

  public slots:
    void OnTimer();

  protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    // Splits a strip into frames; a picture of the control's size has none, one
    // of any other size is reported and has none either.
    void preprocess(const QImage& picture, std::vector<QImage>& frames);
    void ShowStatePicture();

    bool FPressed = false;
    bool FEnabled = true;
    bool FPrepared = false;
    QTimer* FTimer = nullptr;
    uint32_t FFramesCount = 1;
    uint32_t FFrame = 0;  // one counter for all four states
    uint32_t FInterval = 1000;
    std::vector<QImage> FOverFrames;
    std::vector<QImage> FDownFrames;
    std::vector<QImage> FUpFrames;
    std::vector<QImage> FDisFrames;
    int FState = kStateUp;
};

}  // namespace korv
