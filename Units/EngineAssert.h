#pragma once
// Names the unit in internal-error reports, as they always have.

namespace korv {
inline constexpr char kUnit[] = "Units\\DownloaderThread";
}
