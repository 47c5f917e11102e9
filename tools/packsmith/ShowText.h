#pragma once
// How packsmith prints texts taken from a binary, so that nothing in a resource
// can move the cursor or reorder a line on the operator's terminal.

#include <cstddef>
#include <string>
#include <string_view>

namespace packsmith {

// C0 and C1 controls and DEL.
bool IsControl(char32_t c);

// The text in double quotes, escaped as korv::EscapeControls does, a quote as
// \". "\" stays as it is: game paths are full of it.
std::string Quoted(std::u16string_view text);

// "1 image", "3 images".
std::string Count(size_t n, const char* one, const char* many);
// "1 byte", "20 bytes".
std::string Bytes(size_t n);

// text followed by spaces up to width characters (bytes).
std::string Padded(std::string text, size_t width);

}  // namespace packsmith
