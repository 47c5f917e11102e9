#pragma once
// The stream decoder: every downloaded body is one or more bzip2 streams, each
// decompressed, hashed and written to its entry's temporary file while it
// arrives, and put in the entry's place only when its digest matched. Any
// transfer feeds it; it reports per file through a small interface.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Units/BlockWriter.h"
#include "Units/Bzip.h"
#include "Units/Manifest.h"
#include "platform/ReplacementFile.h"

namespace korv {

// Free bytes for an unprivileged writer in the folder's file system; -1 when
// unknown. Tests inject their own.
using FreeSpaceQuery = std::function<int64_t(const std::string& folder)>;

// What the decoder tells its job.
class IDecoderEvents {
  public:
    virtual ~IDecoderEvents() = default;
    // A file's stream begins; first is true for the first file of the stage.
    virtual void FileOpened(const File& entry, bool first) = 0;
    // A chunk was taken whole; totalIn counts the current stream's input.
    virtual void ChunkDecoded(size_t n, uint64_t totalIn) = 0;
};

struct DecoderOptions {
    std::string folder;          // the client folder, ending with "/"
    UnicodeString launcherName;  // the first file of a stage by this name arrives as "name.new"
    int64_t freeSpaceReserve = 256 * 1024 * 1024;
    FreeSpaceQuery freeSpace;  // empty: the file system's own figure
};

class StreamDecoder {
  public:
    StreamDecoder(DecoderOptions options, IDecoderEvents& events);
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    // Starts a stage: entries ends with the end marker; decoding begins with the
    // entry at first when the first chunk arrives.
    void Begin(const std::vector<File>& entries, size_t first);
    // One chunk of a body. False when it is refused; Cause() says why.
    bool Feed(const char* data, size_t n);
    // A transfer ended: a file still being decoded is dropped with its temporary.
    void Abandon();

    // The entry whose stream is expected next.
    size_t Current() const { return current_; }
    // True once data of the stage has arrived.
    bool Started() const { return started_; }
    int LastResult() const { return lastResult_; }
    // The paths of the finished streams whose digest did not match.
    const std::vector<UnicodeString>& Mismatched() const { return mismatched_; }
    const std::string& Cause() const { return cause_; }

    // The launcher's own file name with ".new" (what the update script moves).
    static UnicodeString NewCopyName(const UnicodeString& path) { return path + u".new"; }
    // True when the entry is written under its NewCopyName: the first file of a
    // stage named like the running launcher.
    bool ArrivesAsNewCopy(const File& entry, bool first) const {
        return first && !entry.path.empty() && entry.path == options_.launcherName;
    }

  private:
    bool Open(const File& entry, bool first);
    bool Finish();
    bool Refuse(std::string cause);
    bool EnoughSpace();
    std::string Target(const File& entry, bool first) const;

    DecoderOptions options_;
    IDecoderEvents& events_;
    const std::vector<File>* entries_ = nullptr;
    size_t current_ = 0;
    bool started_ = false;
    bool firstFile_ = false;  // the open file is the stage's first
    int lastResult_ = 0;
    std::vector<UnicodeString> mismatched_;
    std::string cause_;
    BzDecompressor stream_;
    BlockWriter writer_;
    size_t blockUsed_ = 0;        // decoded bytes in writer_.Block() not yet handed over
    size_t blocksUnchecked_ = 0;  // blocks handed over since free space was last asked
    ReplacementFile output_;
};

}  // namespace korv
