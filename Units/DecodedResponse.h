#pragma once
// Whether a response brought the streams its decoder was waiting for: the
// judgement every decoded transfer ends with, one response after another or
// side by side.

#include <cstddef>
#include <vector>

#include "Units/StreamDecoder.h"
#include "Units/TransferClient.h"

namespace korv {

// Nothing when the attempt succeeded and the decoder has reached expectedEnd
// of entries; else why not: the decoder's failure first (blocks still being
// decoded may have failed before what ended the transfer), then libcurl's,
// then a response that ended before its streams did. An error status is named
// after the cause.
StageResult CheckDecodedResponse(const TransferAttempt& attempt, IStreamDecoder& decoder,
                                 const std::vector<File>& entries, size_t expectedEnd);

}  // namespace korv
