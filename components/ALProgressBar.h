#pragma once
// The skin's progress bar: a background, the bar revealed over it from one
// side, a peak picture riding the bar's end and a decoration on top. Every
// paint is composed in an off-screen buffer first.

#include <QImage>
#include <QWidget>
#include <cstdint>

#include "platform/Controls.h"

namespace korv {

enum TALProgressDirection : int {
    pdLeftToRight = 0,
    pdRightToLeft = 1,
    pdBottomToTop = 2,
    pdTopToBottom = 3,
};

class TALProgressBar : public QWidget, public IProgressBar {
    Q_OBJECT

  public:
    explicit TALProgressBar(QWidget* parent = nullptr);

    // Every setter composes the buffer at once and schedules the widget's paint.
    // Bar and Background are kept without their alpha; Peak and Decoration are
    // drawn with it.
    void SetBar(const QImage& bar);
    const QImage& Bar() const { return FBar; }
    // Also gives the control the picture's size.
    void SetBackground(const QImage& background);
    const QImage& Background() const { return FBackground; }
    void SetPeak(const QImage& peak);
    const QImage& Peak() const { return FPeak; }
    void SetDecoration(const QImage& decoration);
    const QImage& Decoration() const { return FDecoration; }

    void SetPeakOffsetX(int offset);
    int PeakOffsetX() const { return FPeakOffsetX; }
    void SetPeakOffsetY(int offset);
    int PeakOffsetY() const { return FPeakOffsetY; }
    void SetDecorationOffsetX(int offset);
    int DecorationOffsetX() const { return FDecorationOffsetX; }
    void SetDecorationOffsetY(int offset);
    int DecorationOffsetY() const { return FDecorationOffsetY; }

    void SetMin(int64_t min);
    int64_t Min() const { return FMin; }
    void SetMax(int64_t max) override;
    int64_t Max() const override { return FMax; }
    void SetPosition(int64_t position) override;
    int64_t Position() const override { return FPosition; }
    // A value outside the four named ones fills from the bottom.
    void SetDirection(TALProgressDirection direction);
    TALProgressDirection Direction() const { return FDirection; }

    // The last composed picture, the control's size.
    const QImage& Composed() const { return FBuffer; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void Paint();
    void Compose();

    QImage FBar;
    QImage FBackground;
    QImage FPeak;
    QImage FDecoration;
    QImage FBuffer;
    int FPeakOffsetX = 0;
    int FPeakOffsetY = 0;
    int FDecorationOffsetX = 0;
    int FDecorationOffsetY = 0;
    int64_t FPosition = 0;
    int64_t FMin = 0;
    int64_t FMax = 100;
    TALProgressDirection FDirection = pdLeftToRight;
};

}  // namespace korv
