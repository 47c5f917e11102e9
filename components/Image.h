#pragma once
// A control that shows one picture, as the class library's TImage does: drawn
// with its alpha at the top-left corner, and with AutoSize the control takes
// the size of every picture it is given.

#include <QImage>
#include <QWidget>

namespace korv {

// Pictures are kept as 8-bit truecolour with straight alpha (Format_ARGB32):
// palette, greyscale and 16-bit PNGs are converted when they come in, so that
// byte-wise work (the button's frame strips) sees the colour values the file
// stores, not premultiplied ones.
QImage ToTruecolour(const QImage& image);

class TImage : public QWidget {
    Q_OBJECT

  public:
    explicit TImage(QWidget* parent = nullptr);

    virtual void SetPicture(const QImage& picture);
    const QImage& Picture() const { return picture_; }
    virtual void SetAutoSize(bool autoSize);
    bool AutoSize() const { return autoSize_; }

  signals:
    // A left button released over the enabled control.
    void clicked();

  protected:
    // Shows picture as it is, the control's size left alone.
    void ShowPicture(const QImage& picture);
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void FitToPicture();

    QImage picture_;
    bool autoSize_ = false;
};

}  // namespace korv
