#include "Bzip.h"

#include <bzlib.h>

#include <climits>
#include <cstring>

namespace korv {

static_assert(BZ_OK_ == BZ_OK && BZ_STREAM_END_ == BZ_STREAM_END &&
              BZ_PARAM_ERROR_ == BZ_PARAM_ERROR && BZ_DATA_ERROR_MAGIC_ == BZ_DATA_ERROR_MAGIC);

struct BzDecompressor::Stream {
    bz_stream strm;
};

BzDecompressor::BzDecompressor() : s_(std::make_unique<Stream>()) {
    std::memset(&s_->strm, 0, sizeof s_->strm);
}

BzDecompressor::~BzDecompressor() { End(); }

bool BzDecompressor::Init() {
    End();
    std::memset(&s_->strm, 0, sizeof s_->strm);  // null hooks: the library's allocator
    active_ = BZ2_bzDecompressInit(&s_->strm, 0, 0) == BZ_OK;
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

size_t BzDecompressor::InputLeft() const { return s_->strm.avail_in; }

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
    const int r = BZ2_bzBuffToBuffCompress(dest.data(), &destLen, const_cast<char*>(source.data()),
                                           static_cast<unsigned>(source.size()), blockSize100k,
                                           0, 0);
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

}  // namespace korv
