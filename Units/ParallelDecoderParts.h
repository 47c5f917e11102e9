#pragma once
// The parallel decoder's shared records: the transfer's thread makes them, the
// workers decode and deliver them. Included only by ParallelDecoder*.cpp.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "Units/Md5.h"
#include "Units/ParallelDecoder.h"
#include "platform/ReplacementFile.h"

namespace korv {

struct ParallelDecoder::Stream {
    size_t entry = 0;
    bool first = false;
    Digest expected{};
    std::string target;
    ReplacementFile output;
    Md5 md5;
    uint32_t crc = 0;
    uint64_t written = 0;
    uint64_t unchecked = 0;  // written since free space was last asked
};

// Decoded bytes. Grows without the zero fill of a string (libbz2 overwrites
// every byte) and goes back to the decoder's spares once written, so that its
// pages stay mapped.
class ParallelDecoder::Output {
  public:
    char* Data() { return data_.get(); }
    size_t Size() const { return size_; }
    std::string_view View() const { return {data_.get(), size_}; }
    void Clear() { size_ = 0; }
    void Resize(size_t n) {
        if (n > capacity_) Grow(n);
        size_ = n;
    }
    size_t Capacity() const { return capacity_; }

  private:
    void Grow(size_t n) {
        const size_t capacity = std::max(n, capacity_ * 2);
        auto data = std::make_unique_for_overwrite<char[]>(capacity);
        if (size_ != 0) std::memcpy(data.get(), data_.get(), size_);
        data_ = std::move(data);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

struct ParallelDecoder::Work {
    enum class State { Queued, Taken, Done, Failed };
    std::shared_ptr<Stream> stream;
    bool end = false;  // the stream's end: its CRC and digest are checked
    char level = '9';
    BitPiece piece;  // a block; for an end, the bytes that hold it
    uint32_t storedCrc = 0;
    State state = State::Queued;
    std::atomic<bool> dropped{false};  // joined to the piece before it
    uint64_t held = 0;                 // counted in inputHeld_
    Output output;
    int result = 0;
};

struct ParallelDecoder::Report {
    enum class Kind { Mismatch, Data, Write, DiskFull, Commit, Hash };
    Kind kind = Kind::Data;
    size_t entry = 0;
    bool first = false;
    int code = 0;  // libbz2's result, or errno
    std::string shown;
};

}  // namespace korv
