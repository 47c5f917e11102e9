#pragma once
// The buttons' pictures: the form's own (named in it by file) and the Start and
// Full-check buttons of each language, which live in the image pack.

#include <QImage>
#include <QSize>
#include <string>
#include <vector>

#include "Fonts.h"

namespace skin {

enum class State { Up, Over, Down, Disabled };

// The buttons drawn as round medals; the backdrop seats them in round sockets.
bool IsRoundButton(const std::string& control);

// The frames of one picture of a form's button, by control name; more than one
// when the form animates it. std::runtime_error for a control the skin does not
// know how to draw.
std::vector<QImage> ButtonFrames(const std::string& control, State state, QSize size, int frames,
                                 const Fonts& fonts);

enum class Command { Start, FullCheck };
enum class Language { English, Arabic };
QImage DrawCommand(Command command, Language language, State state, QSize size, const Fonts& fonts);

}  // namespace skin
