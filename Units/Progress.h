#pragma once
// Amount and speed texts in decimal units (1 KB = 1,000 bytes).

#include <cstdint>
#include <string>

#include "platform/Text.h"

namespace korv {

UnicodeString FormatAmount(int64_t received, int64_t total);
UnicodeString FormatSpeed(double rate);
// Whole megabytes, rounded up: sizes come from the server, so a sum may be the
// largest value.
std::string MegaBytes(int64_t bytes);

}  // namespace korv
