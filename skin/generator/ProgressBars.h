#pragma once
// The progress bars' four pictures: the empty groove (background), the groove
// filled with embers (bar; the launcher shows its left part), a glass shine and
// end caps drawn over both (decoration), and the flare at the bar's head (peak).
// The background and the bar have no alpha; the others do.

#include <QImage>
#include <QSize>

namespace skin {

struct BarPictures {
    QImage background, bar, decoration, peak;
};

// The launcher centres the peak on the bar's end, moved by the form's
// PeakOffsetX; peakEnd is where in the peak picture the bar's end falls.
BarPictures DrawProgressBar(QSize size, QSize peak, qreal peakEnd);

}  // namespace skin
