#include "DecodedResponse.h"

#include "Units/BoundedText.h"

namespace korv {

StageResult CheckDecodedResponse(const TransferAttempt& attempt, IStreamDecoder& decoder,
                                 const std::vector<File>& entries, size_t expectedEnd) {
    if (attempt.ok && decoder.EndOfInput() && decoder.Current() == expectedEnd) {
        return std::nullopt;
    }
    decoder.Settle();
    Failure failure;
    if (decoder.Failed()) {
        failure = *decoder.Failed();
    } else if (!attempt.ok) {
        failure = attempt.failure;
    } else {
        // Streams are matched to entries by order alone: a response that
        // left a file out (or ended early) cannot be trusted for the rest.
        const std::string path = Utf16ToUtf8(entries[decoder.Current()].path);
        failure = Failure::Of(FailureKind::Stream,
                              attempt.address + ": the response ended before the stream of " + path,
                              path);
    }
    if (attempt.status >= 400) {
        failure.httpStatus = attempt.status;
        failure.more +=
            " (HTTP " + std::to_string(attempt.status) + " from " + attempt.address + ")";
    }
    return failure;
}

}  // namespace korv
