#pragma once
// A picture of the launcher's window as a skin makes it: the skin folder's form
// built with the skin's widgets over its backdrop, the backdrop and the Start
// and Full-check pictures taken from the skin's image pack through TPngPack,
// with sample progress and status texts, composed into one 800 x 600 ARGB image
// whose see-through parts stay transparent. Needs a QApplication.

#include <QImage>
#include <string>

namespace korv {

// language: 0 for the first language, 100 for the second (the pack's ids of the
// Start and Full-check pictures are offset by it). Raises std::runtime_error (or
// the form's and pack list's errors) when the skin cannot be read.
QImage RenderSkinPreview(const std::string& skinDir, int language);

}  // namespace korv
