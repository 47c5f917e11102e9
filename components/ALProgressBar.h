#pragma once
// The skin's progress bar on Qt: the core (skincore/ProgressComposer.h) lays it
// out and composes it; this widget keeps its figures and shows the picture.

#include <QImage>
#include <QWidget>
#include <cstdint>

#include "platform/Controls.h"
#include "skincore/ProgressComposer.h"

namespace korv {

class TALProgressBar : public QWidget, public IProgressBar {
    Q_OBJECT

  public:
    explicit TALProgressBar(QWidget* parent = nullptr);

    // Every setter composes the picture at once and schedules the widget's
    // paint. Bar and Background are kept without their alpha; Peak and
    // Decoration are drawn with it.
    void SetBar(const QImage& bar);
    void SetBar(const Picture& bar);
    QImage Bar() const;
    // Also gives the control the picture's size.
    void SetBackground(const QImage& background);
    void SetBackground(const Picture& background);
    QImage Background() const;
    void SetPeak(const QImage& peak);
    void SetPeak(const Picture& peak);
    QImage Peak() const;
    void SetDecoration(const QImage& decoration);
    void SetDecoration(const Picture& decoration);
    QImage Decoration() const;

    void SetPeakOffsetX(int offset);
    int PeakOffsetX() const { return composer_.peakOffsetX; }
    void SetPeakOffsetY(int offset);
    int PeakOffsetY() const { return composer_.peakOffsetY; }
    void SetDecorationOffsetX(int offset);
    int DecorationOffsetX() const { return composer_.decorationOffsetX; }
    void SetDecorationOffsetY(int offset);
    int DecorationOffsetY() const { return composer_.decorationOffsetY; }

    void SetMin(int64_t min);
    int64_t Min() const { return composer_.min; }
    void SetMax(int64_t max) override;
    int64_t Max() const override { return composer_.max; }
    void SetPosition(int64_t position) override;
    int64_t Position() const override { return composer_.position; }
    // A value outside the four named ones fills from the bottom.
    void SetDirection(TALProgressDirection direction);
    TALProgressDirection Direction() const { return composer_.direction; }

    // The last composed picture, the control's size.
    const QImage& Composed() const { return FBuffer; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void Paint();

    ProgressComposer composer_;
    QImage FBuffer;
};

}  // namespace korv
