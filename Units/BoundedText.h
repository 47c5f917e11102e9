#pragma once
// The engine's bounded conversions for paths: what the Windows design held in
// fixed buffers stays bounded here, with the same warning when a text is cut.

#include <string>
#include <string_view>

#include "platform/Text.h"

namespace korv {

// UTF-8 to at most 8191 UTF-16 units; a longer text is cut and reported with
// the "Too long: " warning box.
UnicodeString Utf8ToText(std::string_view bytes);
// UTF-16 to at most 4095 UTF-8 bytes, never ending inside a character; a longer
// text is cut and reported the same way.
std::string TextToUtf8(std::u16string_view text);

}  // namespace korv
