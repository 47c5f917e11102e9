#include "StreamDecoder.h"

#include "Units/EngineAssert.h"
#include "Units/ParallelDecoder.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/SystemError.h"

namespace korv {

namespace {

// Free space is asked for every 16 blocks (1 MiB of output): statvfs is cheap,
// but not free at 24 MB/s of output.
constexpr size_t kBlocksPerSpaceCheck = 16;

std::string Describe(const UnicodeString& path) {
    return Utf16ToUtf8(path);
}

}  // namespace

std::unique_ptr<IStreamDecoder> MakeStreamDecoder(DecoderOptions options, IDecoderEvents& events) {
    if (options.threads == 0) options.threads = LogicalProcessors();
    if (options.threads <= 1) return std::make_unique<StreamDecoder>(std::move(options), events);
    return std::make_unique<ParallelDecoder>(std::move(options), events);
}

void IStreamDecoder::Restart(const std::vector<File>& entries, size_t first) {
    entries_ = &entries;
    current_ = first;
    started_ = false;
    failure_.reset();
}

bool IStreamDecoder::NextStream() {
    ++current_;
    while (current_ + 1 < entries_->size() && (*entries_)[current_].size == -1 &&
           !(*entries_)[current_].path.empty()) {
        ++current_;
    }
    return (*entries_)[current_].size != -1;
}

std::string IStreamDecoder::Target(const File& entry, bool first) const {
    // The running launcher cannot be overwritten in place; the update script
    // moves this copy over it.
    return options_.folder +
           FixPath(ArrivesAsNewCopy(entry, first) ? NewCopyName(entry.path) : entry.path);
}

bool IStreamDecoder::RefuseUnasked(const char* data, size_t n) {
    // Nothing was asked for: whatever came is surplus.
    lastResult_ = BZ_PARAM_ERROR_;
    MessageBox(Utf8ToUtf16(std::string_view(data, n)), u"BZ_Error: " + IntToText(lastResult_),
               MB_OK);
    return Refuse(Failure::Of(FailureKind::Stream, "data arrived where no file was asked for"));
}

bool IStreamDecoder::RefuseOpen(const File& entry, bool first, int error) {
    // The first file's failure shows only in the status line, as it always has.
    if (!first) MessageBox(entry.path, IntToText(error), MB_OK);
    return Refuse(Failure::System("cannot create " + Describe(entry.path), Describe(entry.path),
                                  SystemError::FromCode(error)));
}

bool IStreamDecoder::RefuseChunk(int r, const char* data, size_t n) {
    return RefuseData(r, std::string_view(data, n), (*entries_)[current_]);
}

bool IStreamDecoder::RefuseData(int r, std::string_view shown, const File& expected) {
    // Past the last stream no file was expected: the end marker has no name.
    const std::string where = expected.IsEndMarker()
                                  ? " after the last file"
                                  : " where " + Describe(expected.path) + " was expected";
    lastResult_ = r;
    Abandon();
    MessageBox(Utf8ToUtf16(shown), u"BZ_Error: " + IntToText(r), MB_OK);
    Failure f = Failure::Of(FailureKind::Stream,
                            (r == BZ_DATA_ERROR_MAGIC_ ? "not a bzip2 stream"
                             : r == BZ_PARAM_ERROR_    ? "more data than the files asked for"
                                                       : "damaged bzip2 stream") +
                                std::string(" (BZ_Error ") + std::to_string(r) + ")" + where,
                            Describe(expected.path));
    f.code = r;
    return Refuse(std::move(f));
}

bool IStreamDecoder::RefuseWrite(const UnicodeString& path, int error) {
    return Refuse(Failure::System("cannot write " + Describe(path), Describe(path),
                                  SystemError::FromCode(error)));
}

bool IStreamDecoder::RefuseDiskFull(const UnicodeString& path) {
    const auto reserve = IntToText(options_.freeSpaceReserve / 1'000'000);
    MessageBox(u"Not enough free disk space: the update stopped to keep " + reserve +
                   u" MB free. Free some space and start it again.",
               u"Error", MB_ICONERROR);
    return Refuse(Failure::Of(FailureKind::DiskSpace,
                              "the disk is full (less than " + Utf16ToUtf8(reserve) +
                                  " MB would stay free) while writing " + Describe(path),
                              Describe(path)));
}

bool IStreamDecoder::RefuseCommit(const UnicodeString& path, bool first, int error) {
    // Putting the file in place is where a folder or a read-only location at
    // its path shows; reported like a file that cannot be created.
    if (!first) MessageBox(path, IntToText(error), MB_OK);
    return Refuse(Failure::System("cannot replace " + Describe(path), Describe(path),
                                  SystemError::FromCode(error)));
}

void IStreamDecoder::Mismatch(const UnicodeString& path) {
    // Later streams of a batch that lost one all mismatch: one box says it.
    auto& mismatched = options_.stageMismatches ? *options_.stageMismatches : mismatched_;
    if (mismatched.empty()) MessageBox(u"Hashes mismatch!", path, MB_ICONERROR);
    mismatched.push_back(path);
}

bool IStreamDecoder::EnoughSpace(const std::string& target) const {
    const std::string folder = target.substr(0, target.find_last_of('/') + 1);
    const int64_t free = options_.freeSpace ? options_.freeSpace(folder) : FreeSpace(folder);
    return free < 0 || free >= options_.freeSpaceReserve;
}

bool IStreamDecoder::Refuse(Failure failure) {
    Abandon();
    failure_ = std::move(failure);
    return false;
}

StreamDecoder::StreamDecoder(DecoderOptions options, IDecoderEvents& events)
    : IStreamDecoder(std::move(options), events) {}

StreamDecoder::~StreamDecoder() {
    Abandon();
}

void StreamDecoder::Begin(const std::vector<File>& entries, size_t first) {
    Abandon();
    Restart(entries, first);
}

bool StreamDecoder::Open(const File& entry, bool first) {
    if (!output_.Open(Target(entry, first))) {
        return RefuseOpen(entry, first, SystemError::Last().code);
    }
    KORV_ASSERT(writer_.Begin(output_.File()), "MD5_Init(&c) == 1", kUnit);
    KORV_ASSERT(stream_.Init(), "BZ2_bzDecompressInit(&strm, 0, 0) == BZ_OK", kUnit);
    blocksUnchecked_ = 0;
    firstFile_ = first;
    events_.FileOpened(entry, first);
    return true;
}

void StreamDecoder::Abandon() {
    // Blocks still in flight belong to the temporary.
    writer_.Wait();
    blockUsed_ = 0;
    output_.Discard();
    stream_.End();
}

bool StreamDecoder::Feed(const char* data, size_t n) {
    if (n == 0) return true;
    if (!started_) {
        const File& entry = (*entries_)[current_];
        if (entry.IsEndMarker()) return RefuseUnasked(data, n);
        started_ = true;
        if (!Open(entry, true)) return false;
    }

    stream_.SetInput(data, n);
    bool full = false;
    // A full output block may leave decompressed bytes inside the library even
    // when all input is taken, so the loop also runs until the block comes back
    // short.
    while (stream_.InputLeft() > 0 || full) {
        char* const block = writer_.Block();
        const size_t space = BlockWriter::kBlockSize - blockUsed_;
        size_t produced = 0;
        const int r = stream_.Decompress(block + blockUsed_, space, produced);
        lastResult_ = r;
        blockUsed_ += produced;
        full = produced == space;
        if (r == BZ_OK_) {
            if (blockUsed_ < BlockWriter::kBlockSize) continue;
            writer_.Submit(blockUsed_);
            blockUsed_ = 0;
            KORV_ASSERT(writer_.Hashed(),
                        "MD5_Update(&c, buffer, sizeof(buffer) - strm.avail_out) == 1", kUnit);
            const File& entry = (*entries_)[current_];
            if (writer_.WriteError() != 0) return RefuseWrite(entry.path, writer_.WriteError());
            if (++blocksUnchecked_ >= kBlocksPerSpaceCheck) {
                blocksUnchecked_ = 0;
                if (!EnoughSpace(output_.Target())) return RefuseDiskFull(entry.path);
            }
            continue;
        }
        if (r == BZ_STREAM_END_) {
            if (!Finish()) return false;
            full = false;
            if (NextStream() && !Open((*entries_)[current_], false)) return false;
            continue;
        }
        return RefuseChunk(r, data, n);
    }
    events_.ChunkDecoded(n, stream_.TotalIn());
    return true;
}

bool StreamDecoder::Finish() {
    const File& done = (*entries_)[current_];
    Digest digest{};
    // The file's last piece is hashed and written here: the writer is idle by
    // now, and a handover would only add a wait.
    writer_.Wait();
    char* const block = writer_.Block();
    KORV_ASSERT(writer_.Hashed() && writer_.Hash().Update(block, blockUsed_),
                "MD5_Update(&c, buffer, sizeof(buffer) - strm.avail_out) == 1", kUnit);
    KORV_ASSERT(writer_.Hash().Final(digest), "MD5_Final(md, &c) == 1", kUnit);
    const bool written = writer_.Write(block, blockUsed_);
    blockUsed_ = 0;
    // The stream's input counter stays for the file bar: End() leaves it alone.
    stream_.End();
    if (!written) return RefuseWrite(done.path, writer_.WriteError());
    if (digest != done.hash) {
        Mismatch(done.path);
        output_.Discard();
        return true;
    }
    if (!output_.Commit()) return RefuseCommit(done.path, firstFile_, SystemError::Last().code);
    return true;
}

}  // namespace korv
