// The stream decoder: every downloaded body is one or more bzip2 streams, each
// decompressed, hashed and written to its entry's file while it arrives.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "DownloaderThread.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/Process.h"

namespace korv {

bool TDownloaderThread::OpenOutput(const File& entry, bool firstOfStage) {
    UnicodeString name = entry.path;
    // The running launcher cannot be overwritten in place; the update script
    // moves this copy over it.
    if (firstOfStage && !name.empty() && name == LauncherName()) name += u".new";
    // Non-blocking so that a FIFO in the client folder fails instead of waiting
    // for a reader forever; anything but a regular file is refused.
    const int fd = ::open(FixPath(name).c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file_ = fd;
    return true;
}

void TDownloaderThread::CloseOutput() {
    // Blocks still in flight belong to this descriptor.
    writer_.Wait();
    blockUsed_ = 0;
    if (file_ >= 0) ::close(file_);
    file_ = -1;
    stream_.End();
}

size_t TDownloaderThread::DecodeCallback(char* data, size_t size, size_t count, void* userdata) {
    auto* job = static_cast<TDownloaderThread*>(userdata);
    try {
        return job->Decode(data, size * count);
    } catch (...) {
        // No exception may cross libcurl; it is raised again after the transfer.
        job->callbackError_ = std::current_exception();
        job->CloseOutput();
        return CurlRefuse();
    }
}

size_t TDownloaderThread::Decode(const char* data, size_t n) {
    if (n == 0) return 0;
    if (received_ == 0) {
        const File& entry = entries_[current_];
        if (entry.size == -1 && entry.path.empty()) {
            // Nothing was asked for: whatever came is surplus.
            lastResult_ = BZ_PARAM_ERROR_;
            MessageBox(Utf8ToUtf16(std::string_view(data, n)),
                       u"BZ_Error: " + IntToText(lastResult_), MB_OK);
            return CurlRefuse();
        }
        if (!OpenOutput(entry, true)) return CurlRefuse();
        KORV_ASSERT(writer_.Begin(file_), "MD5_Init(&c) == 1", kUnit);
        KORV_ASSERT(stream_.Init(), "BZ2_bzDecompressInit(&strm, 0, 0) == BZ_OK", kUnit);
        ShowLabels(true);
        SetStatus(-stDownloading, entry.path);
        SetFilePosition(0);
        SetFileMax(entry.size);
        SetSpeed(UnicodeString());
        ApplyChannel();
        speedSample_ = 0;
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
            if (!writer_.Written()) {
                CloseOutput();
                return CurlRefuse();
            }
            continue;
        }
        if (r == BZ_STREAM_END_) {
            Digest digest{};
            // The file's last piece is hashed and written here: the writer is
            // idle by now, and a handover would only add a wait.
            writer_.Wait();
            KORV_ASSERT(writer_.Hashed() && writer_.Hash().Update(block, blockUsed_),
                        "MD5_Update(&c, buffer, sizeof(buffer) - strm.avail_out) == 1", kUnit);
            KORV_ASSERT(writer_.Hash().Final(digest), "MD5_Final(md, &c) == 1", kUnit);
            const bool written = writer_.Write(block, blockUsed_);
            // Keep the stream's counter for the file bar: End() leaves it alone.
            CloseOutput();
            if (!written) return CurlRefuse();
            full = false;
            const File& done = entries_[current_];
            if (digest != done.hash) {
                digestMismatch_ = true;
                MessageBox(u"Hashes mismatch!", done.path, MB_ICONERROR);
            }
            ++current_;
            while (current_ + 1 < entries_.size() && entries_[current_].size == -1 &&
                   !entries_[current_].path.empty()) {
                ++current_;
            }
            const File& next = entries_[current_];
            if (next.size == -1) continue;  // the end marker: nothing more to open
            if (!OpenOutput(next, false)) {
                MessageBox(next.path, IntToText(errno), MB_OK);
                return CurlRefuse();
            }
            KORV_ASSERT(writer_.Begin(file_), "MD5_Init(&c) == 1", kUnit);
            KORV_ASSERT(stream_.Init(), "BZ2_bzDecompressInit(&strm, 0, 0) == BZ_OK", kUnit);
            SetStatus(-stDownloading, next.path);
            SetFilePosition(0);
            SetFileMax(next.size);
            continue;
        }
        CloseOutput();
        MessageBox(Utf8ToUtf16(std::string_view(data, n)), u"BZ_Error: " + IntToText(r), MB_OK);
        return CurlRefuse();
    }
    ProgressStep(n);
    return n;
}

}  // namespace korv
