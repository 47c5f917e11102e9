#pragma once
// The skin's picture button on Qt: the core (skincore/ButtonCore.h) holds its
// states, pictures and frames; this widget feeds it the mouse and the timer
// and shows its picture.

#include <QImage>
#include <cstdint>
#include <vector>

#include "components/Image.h"
#include "platform/Controls.h"
#include "skincore/ButtonCore.h"

class QTimer;

namespace korv {

class TImgBtn : public TImage, public IButton {
    Q_OBJECT

  public:
    // Values of State().
    enum : int {
        kStateDisabled = ButtonCore::kStateDisabled,
        kStateDown = ButtonCore::kStateDown,
        kStateOver = ButtonCore::kStateOver,
        kStateUp = ButtonCore::kStateUp
    };

    explicit TImgBtn(QWidget* parent = nullptr);

    // The core, its size and name those of the widget. Source pictures
    // assigned straight into it (OverPict ...) are split at the tick after the
    // next SetFramesCount, as the window's language pictures are.
    ButtonCore& Core();
    const ButtonCore& Core() const;

    // The picture shown changes only with the next state change or tick.
    void SetOverPict(const QImage& picture);
    void SetDownPict(const QImage& picture);
    void SetUpPict(const QImage& picture);
    void SetDisPict(const QImage& picture);

    // Shows picture as the control's picture until the next state change or tick.
    void SetPicture(const QImage& picture) override;
    void SetAutoSize(bool autoSize) override;

    // 0 stands for 1 and keeps the frames already made.
    void SetFramesCount(uint32_t count);
    uint32_t FramesCount() const { return core_.FramesCount(); }
    // Milliseconds between ticks; 0 stops the timer, as the class library's does.
    void SetInterval(uint32_t interval);
    uint32_t Interval() const { return core_.Interval(); }

    void SetEnabled(bool enabled) override;
    bool Enabled() const override { return core_.Enabled(); }

    int State() const { return core_.State(); }
    bool Pressed() const { return core_.Pressed(); }
    bool Prepared() const { return core_.Prepared(); }
    uint32_t Frame() const { return core_.Frame(); }
    // The frames as images; each list valid until its next call.
    const std::vector<QImage>& OverFrames() const;
    const std::vector<QImage>& DownFrames() const;
    const std::vector<QImage>& UpFrames() const;
    const std::vector<QImage>& DisFrames() const;

  public slots:
    void OnTimer();

  protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void ShowCore();
    static const std::vector<QImage>& Images(const std::vector<korv::Picture>& frames,
                                             std::vector<QImage>& images);

    ButtonCore core_;
    QTimer* FTimer = nullptr;
    // The frames as images, one list a state.
    mutable std::vector<QImage> overImages_, downImages_, upImages_, disImages_;
};

}  // namespace korv
