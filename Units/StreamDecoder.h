#pragma once
// The stream decoder: every downloaded body is one or more bzip2 streams, each
// decompressed, hashed and written to its entry's temporary file while it
// arrives, and put in the entry's place only when its digest matched. Any
// transfer feeds it; it reports per file through a small interface.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Units/BlockWriter.h"
#include "Units/Bzip.h"
#include "Units/Failure.h"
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
    // Decoding threads: 1 decodes on the transfer's thread, 0 uses every
    // logical processor the process may run on.
    unsigned threads = 1;
    // Set: the decoders of one stage list their mismatches here together, so
    // that one box says it however many decoders the stage has.
    std::shared_ptr<std::vector<UnicodeString>> stageMismatches;
};

// What the job asks of a decoder, whichever way it decodes.
class IStreamDecoder {
  public:
    virtual ~IStreamDecoder() = default;
    // Starts a stage: entries ends with the end marker; decoding begins with the
    // entry at first when the first chunk arrives.
    virtual void Begin(const std::vector<File>& entries, size_t first) = 0;
    // One chunk of a body. False when it is refused; Failed() says why.
    virtual bool Feed(const char* data, size_t n) = 0;
    // A transfer's body ended as it should; the next may follow at once. What
    // it brought may still be decoding: a failure found later fails a later
    // Feed or Settle(). False when the stage has failed already; Failed() says
    // why.
    virtual bool EndOfInput() { return !failure_; }
    // Waits until every chunk taken so far is decoded and its finished files
    // are in place. False when that failed; Failed() says why.
    virtual bool Settle() = 0;
    // A transfer ended: a file still being decoded is dropped with its temporary.
    virtual void Abandon() = 0;

    // The entry whose stream is expected next.
    size_t Current() const { return current_; }
    // True once data of the stage has arrived.
    bool Started() const { return started_; }
    int LastResult() const { return lastResult_; }
    // The paths of the finished streams whose digest did not match.
    const std::vector<UnicodeString>& Mismatched() const {
        return options_.stageMismatches ? *options_.stageMismatches : mismatched_;
    }
    // Why the stage failed; nothing while it has not.
    const std::optional<Failure>& Failed() const { return failure_; }
    std::string Cause() const { return failure_ ? failure_->Cause() : std::string(); }

    // The launcher's own file name with ".new" (what the update script moves).
    static UnicodeString NewCopyName(const UnicodeString& path) { return path + u".new"; }
    // True when the entry is written under its NewCopyName: the first file of a
    // stage named like the running launcher.
    bool ArrivesAsNewCopy(const File& entry, bool first) const {
        return first && !entry.path.empty() && entry.path == options_.launcherName;
    }

  protected:
    IStreamDecoder(DecoderOptions options, IDecoderEvents& events)
        : options_(std::move(options)), events_(events) {}

    // What both decoders show and say alike.
    void Restart(const std::vector<File>& entries, size_t first);
    // After a stream ended: current_ moves to the next entry that has one (the
    // work list's verified entries have none). False at the end marker, where
    // nothing more is opened.
    bool NextStream();
    std::string Target(const File& entry, bool first) const;
    bool RefuseOpen(const File& entry, bool first, int error);
    // Data arrived where no file was asked for.
    bool RefuseUnasked(const char* data, size_t n);
    // A chunk that libbz2 (or the splitter in its place) refused with r.
    bool RefuseChunk(int r, const char* data, size_t n);
    bool RefuseData(int r, std::string_view shown, const File& expected);
    bool RefuseWrite(const UnicodeString& path, int error);
    bool RefuseDiskFull(const UnicodeString& path);
    bool RefuseCommit(const UnicodeString& path, bool first, int error);
    void Mismatch(const UnicodeString& path);
    bool EnoughSpace(const std::string& target) const;
    bool Refuse(Failure failure);

    DecoderOptions options_;
    IDecoderEvents& events_;
    const std::vector<File>* entries_ = nullptr;
    size_t current_ = 0;
    bool started_ = false;
    int lastResult_ = 0;
    std::vector<UnicodeString> mismatched_;
    std::optional<Failure> failure_;
};

// The decoder that options.threads asks for.
std::unique_ptr<IStreamDecoder> MakeStreamDecoder(DecoderOptions options, IDecoderEvents& events);

// Decodes on the transfer's thread, one stream after the other.
class StreamDecoder final : public IStreamDecoder {
  public:
    StreamDecoder(DecoderOptions options, IDecoderEvents& events);
    ~StreamDecoder() override;
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    void Begin(const std::vector<File>& entries, size_t first) override;
    bool Feed(const char* data, size_t n) override;
    bool Settle() override { return !failure_; }
    void Abandon() override;

  private:
    bool Open(const File& entry, bool first);
    bool Finish();

    bool firstFile_ = false;  // the open file is the stage's first
    BzDecompressor stream_;
    BlockWriter writer_;
    size_t blockUsed_ = 0;        // decoded bytes in writer_.Block() not yet handed over
    size_t blocksUnchecked_ = 0;  // blocks handed over since free space was last asked
    ReplacementFile output_;
};

}  // namespace korv
