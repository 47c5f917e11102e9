#include "StreamDecoder.h"

#include <cerrno>
#include <cstring>

#include "Units/EngineAssert.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"

namespace korv {

namespace {

// Free space is asked for every 16 blocks (1 MiB of output): statvfs is cheap,
// but not free at 24 MB/s of output.
constexpr size_t kBlocksPerSpaceCheck = 16;

std::string Describe(const UnicodeString& path) {
    return Utf16ToUtf8(path);
}

}  // namespace

StreamDecoder::StreamDecoder(DecoderOptions options, IDecoderEvents& events)
    : options_(std::move(options)), events_(events) {}

StreamDecoder::~StreamDecoder() {
    Abandon();
}

void StreamDecoder::Begin(const std::vector<File>& entries, size_t first) {
    Abandon();
    entries_ = &entries;
    current_ = first;
    started_ = false;
    cause_.clear();
}

std::string StreamDecoder::Target(const File& entry, bool first) const {
    // The running launcher cannot be overwritten in place; the update script
    // moves this copy over it.
    return options_.folder +
           FixPath(ArrivesAsNewCopy(entry, first) ? NewCopyName(entry.path) : entry.path);
}

bool StreamDecoder::Open(const File& entry, bool first) {
    if (!output_.Open(Target(entry, first))) {
        const int error = errno;
        // The first file's failure shows only in the status line, as it always has.
        if (!first) MessageBox(entry.path, IntToText(error), MB_OK);
        return Refuse("cannot create " + Describe(entry.path) + ": " + std::strerror(error));
    }
    KORV_ASSERT(writer_.Begin(output_.Fd()), "MD5_Init(&c) == 1", kUnit);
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

bool StreamDecoder::Refuse(std::string cause) {
    Abandon();
    cause_ = std::move(cause);
    return false;
}

bool StreamDecoder::EnoughSpace() {
    const std::string& target = output_.Target();
    const std::string folder = target.substr(0, target.find_last_of('/') + 1);
    const int64_t free = options_.freeSpace ? options_.freeSpace(folder) : FreeSpace(folder);
    return free < 0 || free >= options_.freeSpaceReserve;
}

bool StreamDecoder::Feed(const char* data, size_t n) {
    if (n == 0) return true;
    if (!started_) {
        const File& entry = (*entries_)[current_];
        if (entry.IsEndMarker()) {
            // Nothing was asked for: whatever came is surplus.
            lastResult_ = BZ_PARAM_ERROR_;
            MessageBox(Utf8ToUtf16(std::string_view(data, n)),
                       u"BZ_Error: " + IntToText(lastResult_), MB_OK);
            return Refuse("data arrived where no file was asked for");
        }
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
            if (writer_.WriteError() != 0) {
                return Refuse("cannot write " + Describe(entry.path) + ": " +
                              std::strerror(writer_.WriteError()));
            }
            if (++blocksUnchecked_ >= kBlocksPerSpaceCheck) {
                blocksUnchecked_ = 0;
                if (!EnoughSpace()) {
                    const auto reserve = IntToText(options_.freeSpaceReserve / 1'000'000);
                    MessageBox(u"Not enough free disk space: the update stopped to keep " +
                                   reserve + u" MB free. Free some space and start it again.",
                               u"Error", MB_ICONERROR);
                    return Refuse("the disk is full (less than " + Utf16ToUtf8(reserve) +
                                  " MB would stay free) while writing " + Describe(entry.path));
                }
            }
            continue;
        }
        if (r == BZ_STREAM_END_) {
            if (!Finish()) return false;
            full = false;
            ++current_;
            while (current_ + 1 < entries_->size() && (*entries_)[current_].size == -1 &&
                   !(*entries_)[current_].path.empty()) {
                ++current_;
            }
            const File& next = (*entries_)[current_];
            if (next.size == -1) continue;  // the end marker: nothing more to open
            if (!Open(next, false)) return false;
            continue;
        }
        const File& expected = (*entries_)[current_];
        // Past the last stream no file was expected: the end marker has no name.
        const std::string where = expected.IsEndMarker()
                                      ? " after the last file"
                                      : " where " + Describe(expected.path) + " was expected";
        Abandon();
        MessageBox(Utf8ToUtf16(std::string_view(data, n)), u"BZ_Error: " + IntToText(r), MB_OK);
        return Refuse((r == BZ_DATA_ERROR_MAGIC_ ? "not a bzip2 stream"
                       : r == BZ_PARAM_ERROR_    ? "more data than the files asked for"
                                                 : "damaged bzip2 stream") +
                      std::string(" (BZ_Error ") + std::to_string(r) + ")" + where);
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
    if (!written) {
        return Refuse("cannot write " + Describe(done.path) + ": " +
                      std::strerror(writer_.WriteError()));
    }
    if (digest != done.hash) {
        // Later streams of a batch that lost one all mismatch: one box says it.
        if (mismatched_.empty()) MessageBox(u"Hashes mismatch!", done.path, MB_ICONERROR);
        mismatched_.push_back(done.path);
        output_.Discard();
        return true;
    }
    if (!output_.Commit()) {
        // Putting the file in place is where a folder or a read-only location
        // at its path shows; reported like a file that cannot be created.
        const int error = errno;
        if (!firstFile_) MessageBox(done.path, IntToText(error), MB_OK);
        return Refuse("cannot replace " + Describe(done.path) + ": " + std::strerror(error));
    }
    return true;
}

}  // namespace korv
