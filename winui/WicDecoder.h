#pragma once
// The skin core's PNG reader on Windows: the system's imaging component.

namespace korv {

// Registers it with the skin core (skincore/PngDecoder.h) for the process.
void InstallWicPngDecoder();

}  // namespace korv
