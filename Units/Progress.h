#pragma once
// Amount and speed texts in decimal units (1 KB = 1,000 bytes).

#include <cstdint>

#include "platform/Text.h"

namespace korv {

UnicodeString FormatAmount(int64_t received, int64_t total);
UnicodeString FormatSpeed(double rate);

}  // namespace korv
