#pragma once
// The static-only mode's files: GETs side by side through libcurl's multi
// interface, as HTTP/2 streams on one connection where the server offers it,
// otherwise over a few HTTP/1.1 connections. Each response has its own decoder
// and temporary file, so files finish in any order; the decoders are reused
// from one response to the next. Each transfer is prepared, described and
// judged as the transfer client does it for one transfer at a time.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Units/Curl.h"
#include "Units/StreamDecoder.h"
#include "Units/TransferClient.h"

namespace korv {

struct ConcurrentGetsOptions {
    std::string address;  // the server's, ending with "/"
    TransferOptions transfers;
    const std::atomic<bool>* stop = nullptr;
    // For every response's decoder; its threads are not used: a response
    // decodes on the transfer's thread, beside the others.
    DecoderOptions decoder;
};

class ConcurrentGets : private IDecoderEvents {
  public:
    // Requests in flight at once: HTTP/2 streams on the one connection.
    static constexpr long kMaxStreams = 64;
    // HTTP/1.1 connections to the server: what browsers open.
    static constexpr long kMaxConnections = 6;

    ConcurrentGets(ConcurrentGetsOptions options, IDecoderEvents& events);
    ~ConcurrentGets() override;
    ConcurrentGets(const ConcurrentGets&) = delete;
    ConcurrentGets& operator=(const ConcurrentGets&) = delete;

    // requests: GETs of one entry each. stageBegun: a file of this stage was
    // opened before (the stage's first-file rules apply to none of these).
    // The first failure stops every transfer; the rest are not requested.
    StageResult Run(const std::vector<File>& entries, const std::vector<TransferRequest>& requests,
                    bool stageBegun);

  private:
    class Response;

    void FileOpened(const File& entry, bool first) override;
    void ChunkDecoded(size_t n, uint64_t totalIn) override;
    std::unique_ptr<IStreamDecoder> TakeDecoder(const File& entry, bool& pooled);

    ConcurrentGetsOptions options_;
    IDecoderEvents& events_;
    bool stageBegun_ = false;
    std::vector<std::unique_ptr<IStreamDecoder>> idle_;
};

}  // namespace korv
