#pragma once
// The parallel decoder's shared records: the transfer's thread makes them, the
// workers decode and deliver them. Included only by ParallelDecoder*.cpp.

#include <atomic>
#include <memory>
#include <string>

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
    std::string output;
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
