#include "Bzip.h"

#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace korv {

static_assert(BZ_OK_ == BZ_OK && BZ_STREAM_END_ == BZ_STREAM_END &&
              BZ_PARAM_ERROR_ == BZ_PARAM_ERROR && BZ_DATA_ERROR_ == BZ_DATA_ERROR &&
              BZ_DATA_ERROR_MAGIC_ == BZ_DATA_ERROR_MAGIC);

// libbz2 allocates its state and a table of up to 3.6 MB for every stream. A
// decompressor that serves many streams (one per block of a download) keeps
// them: fresh allocations each time cost the page faults of their first use
// (130,000 faults and 5 % of the CPU time of a 630 MB download).
struct BzDecompressor::Stream {
    bz_stream strm;
    struct Kept {
        void* p = nullptr;
        size_t size = 0;
        bool used = false;
    };
    Kept kept[2];

    static void* Allocate(void* opaque, int items, int size) {
        auto* self = static_cast<Stream*>(opaque);
        const size_t n = static_cast<size_t>(items) * static_cast<size_t>(size);
        for (Kept& k : self->kept) {
            if (!k.used && k.p != nullptr && k.size == n) {
                k.used = true;
                return k.p;
            }
        }
        void* const p = std::malloc(n);
        if (p == nullptr) return nullptr;
        // A stream of another level needs a table of another size.
        for (Kept& k : self->kept) {
            if (!k.used) {
                std::free(k.p);
                k = {p, n, true};
                break;
            }
        }
        return p;
    }
    static void Free(void* opaque, void* p) {
        auto* self = static_cast<Stream*>(opaque);
        for (Kept& k : self->kept) {
            if (k.p == p) {
                k.used = false;
                return;
            }
        }
        std::free(p);
    }
    ~Stream() {
        for (Kept& k : kept) std::free(k.p);
    }
};

BzDecompressor::BzDecompressor() : s_(std::make_unique<Stream>()) {
    std::memset(&s_->strm, 0, sizeof s_->strm);
}

BzDecompressor::~BzDecompressor() {
    End();
}

bool BzDecompressor::Init() {
    End();
    // Input left over from the previous stream belongs to this one.
    char* const next = s_->strm.next_in;
    const unsigned avail = s_->strm.avail_in;
    std::memset(&s_->strm, 0, sizeof s_->strm);
    s_->strm.bzalloc = &Stream::Allocate;
    s_->strm.bzfree = &Stream::Free;
    s_->strm.opaque = s_.get();
    active_ = BZ2_bzDecompressInit(&s_->strm, 0, 0) == BZ_OK;
    s_->strm.next_in = next;
    s_->strm.avail_in = avail;
    return active_;
}

void BzDecompressor::End() {
    if (active_) BZ2_bzDecompressEnd(&s_->strm);
    active_ = false;
}

void BzDecompressor::SetInput(const char* data, size_t size) {
    s_->strm.next_in = const_cast<char*>(data);
    s_->strm.avail_in = static_cast<unsigned>(size);
}

size_t BzDecompressor::InputLeft() const {
    return s_->strm.avail_in;
}

int BzDecompressor::Decompress(char* out, size_t outSize, size_t& produced) {
    s_->strm.next_out = out;
    s_->strm.avail_out = static_cast<unsigned>(outSize);
    // An ended stream (the previous file finished) refuses further input the way
    // libbz2 does for a stream handle that is not set up.
    const int r = active_ ? BZ2_bzDecompress(&s_->strm) : BZ_PARAM_ERROR;
    produced = outSize - s_->strm.avail_out;
    return r;
}

uint64_t BzDecompressor::TotalIn() const {
    return (static_cast<uint64_t>(s_->strm.total_in_hi32) << 32) | s_->strm.total_in_lo32;
}

bool BzCompress(std::string_view source, std::string& dest, int blockSize100k) {
    if (source.size() > UINT_MAX / 2) return false;
    // The output bound that bzip2 documents for one-shot compression.
    unsigned destLen = static_cast<unsigned>(source.size() * 1.01 + 1) + 600;
    dest.assign(destLen, '\0');
    const int r =
        BZ2_bzBuffToBuffCompress(dest.data(), &destLen, const_cast<char*>(source.data()),
                                 static_cast<unsigned>(source.size()), blockSize100k, 0, 0);
    if (r != BZ_OK) return false;
    dest.resize(destLen);
    return true;
}

bool BzDecompressAll(std::string_view source, std::string& dest) {
    BzDecompressor d;
    if (!d.Init()) return false;
    dest.clear();
    d.SetInput(source.data(), source.size());
    char buf[65536];
    for (;;) {
        size_t produced = 0;
        const int r = d.Decompress(buf, sizeof buf, produced);
        dest.append(buf, produced);
        if (r == BZ_STREAM_END) return d.InputLeft() == 0;
        if (r != BZ_OK) return false;
        if (produced == 0 && d.InputLeft() == 0) return false;  // truncated
    }
}

struct BzCompressor::Stream {
    bz_stream strm;
};

BzCompressor::BzCompressor() : s_(std::make_unique<Stream>()) {
    std::memset(&s_->strm, 0, sizeof s_->strm);
}

BzCompressor::~BzCompressor() {
    End();
}

bool BzCompressor::Init(int blockSize100k) {
    End();
    std::memset(&s_->strm, 0, sizeof s_->strm);
    totalOut_ = 0;
    active_ = BZ2_bzCompressInit(&s_->strm, blockSize100k, 0, 0) == BZ_OK;
    return active_;
}

void BzCompressor::End() {
    if (active_) BZ2_bzCompressEnd(&s_->strm);
    active_ = false;
}

namespace {

// Runs one action of BZ2_bzCompress over input, growing out as needed, until the
// input is consumed (BZ_RUN) or the stream is complete (BZ_FINISH).
bool CompressStep(bz_stream& strm, int action, std::string_view input, std::string& out,
                  uint64_t& totalOut) {
    constexpr size_t kChunk = 1 << 16;
    // libbz2 counts input in unsigned int; hand over at most 1 GiB at a time.
    constexpr size_t kMaxInput = size_t{1} << 30;
    size_t offset = 0;
    for (;;) {
        const size_t piece = std::min(input.size() - offset, kMaxInput);
        strm.next_in = const_cast<char*>(input.data() + offset);
        strm.avail_in = static_cast<unsigned>(piece);
        const bool lastPiece = offset + piece == input.size();
        const int pieceAction = lastPiece ? action : BZ_RUN;
        for (;;) {
            const size_t before = out.size();
            out.resize(before + kChunk);
            strm.next_out = out.data() + before;
            strm.avail_out = static_cast<unsigned>(kChunk);
            const int r = BZ2_bzCompress(&strm, pieceAction);
            const size_t produced = kChunk - strm.avail_out;
            out.resize(before + produced);
            totalOut += produced;
            if (pieceAction == BZ_FINISH) {
                if (r == BZ_STREAM_END) return true;
                if (r != BZ_FINISH_OK) return false;
            } else {
                if (r != BZ_RUN_OK) return false;
                if (strm.avail_in == 0) break;
            }
        }
        offset += piece;
        if (offset == input.size()) return true;
    }
}

}  // namespace

bool BzCompressor::Compress(std::string_view input, std::string& out) {
    if (!active_) return false;
    if (input.empty()) return true;
    if (!CompressStep(s_->strm, BZ_RUN, input, out, totalOut_)) {
        End();
        return false;
    }
    return true;
}

bool BzCompressor::Finish(std::string& out) {
    if (!active_) return false;
    const bool ok = CompressStep(s_->strm, BZ_FINISH, {}, out, totalOut_);
    End();
    return ok;
}

uint64_t BzCompressor::TotalOut() const {
    return totalOut_;
}

}  // namespace korv
