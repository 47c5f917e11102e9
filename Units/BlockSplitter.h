#pragma once
// Cuts bzip2 streams into their blocks at the bit level, so that blocks can be
// decoded apart: a block starts with the 48-bit magic 0x314159265359 and the
// stream's blocks end with 0x177245385090, neither aligned to a byte. Either
// magic may also occur inside a block's compressed data. A false block magic
// shows when the piece before it fails to decode, and the two pieces are joined
// again. An end magic is taken only when the combined CRC stored after it is
// that of the blocks cut so far, or, failing that (a false block magic spoils
// the sum), when the next stream's header follows it or the input ends there;
// otherwise its bits are block data and the scan goes on.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korv {

// A run of bits cut from a stream: the whole bytes that hold them, the first
// bit's place in the first byte (0 = its highest bit) and the bit count.
struct BitPiece {
    std::string bytes;
    unsigned firstBit = 0;
    uint64_t bits = 0;

    // Appends the piece that follows this one directly in the stream.
    void Join(const BitPiece& next);
    // The block's own CRC, stored after its magic; 0 for a piece too short.
    uint32_t StoredCrc() const;
};

// The piece as a stream of its own, for libbz2: the header with the original
// stream's level digit, the piece moved to a byte boundary, the end-of-stream
// magic, the block's CRC as the stream's and zero padding. out is replaced.
void WrapBlock(const BitPiece& piece, char level, std::string& out);

// The stream's CRC from its blocks' CRCs, in order.
inline uint32_t CombineCrc(uint32_t combined, uint32_t block) {
    return ((combined << 1) | (combined >> 31)) ^ block;
}

// Upper bound of one block's compressed size: every symbol of a full block in
// the longest code libbz2 accepts (20 bits), plus its tables.
inline uint64_t MaxBlockBits(char level) {
    return static_cast<uint64_t>(level - '0') * 100000 * 20 + 64 * 1024;
}

class BlockSplitter {
  public:
    enum class Event {
        None,   // every byte taken; more are needed
        Piece,  // TakePiece() holds a cut piece
        End,    // the stream ended; StoredCrc() and EndBytes() describe it
        Error,  // ErrorCode() says what libbz2 would have said
    };

    // Starts a stream at the next byte.
    void BeginStream();
    // No stream is expected: any further byte is surplus.
    void Stop();
    // Forgets everything, bytes held back included.
    void Clear();

    // Takes bytes until an event; consumed says how many were taken. Bytes
    // held back go first: after an End, call again (n may be 0) until None.
    Event Take(const char* data, size_t n, size_t& consumed);
    // True while an end magic waits for the bytes after it to be confirmed.
    bool Confirming() const { return state_ == State::Confirm; }
    // The input ended: an end magic waiting for confirmation is the end (End),
    // the bytes read after it held back for the next Take.
    Event Finish();

    BitPiece TakePiece() { return std::move(ready_); }
    char Level() const { return level_; }
    uint32_t StoredCrc() const { return storedCrc_; }
    // The bytes from the end-of-stream magic to the stream's last byte.
    const std::string& EndBytes() const { return endBytes_; }
    int ErrorCode() const { return error_; }
    // Bytes of the current stream taken so far (kept after its end).
    uint64_t StreamIn() const { return streamIn_; }

  private:
    enum class State { Idle, Stopped, Header, FirstMagic, Scan, Crc, Confirm };

    Event Step(const char* data, size_t n, size_t& consumed);
    Event Fail(int code);
    bool Cut(uint64_t magicStart, bool end);
    void Unend();

    State state_ = State::Stopped;
    char level_ = '9';
    int error_ = 0;
    unsigned got_ = 0;  // bytes of the header, first magic or CRC seen
    bool emptyStream_ = false;
    uint64_t window_ = 0;   // the last bytes of the stream, the newest lowest
    uint64_t scanned_ = 0;  // bytes scanned in this stream's blocks
    uint64_t checkTo_ = 0;  // the last of them that may end a magic
    uint64_t streamIn_ = 0;
    BitPiece open_;
    BitPiece ready_;
    unsigned crcShift_ = 0;
    uint32_t storedCrc_ = 0;
    uint32_t cutCrc_ = 0;     // combined from the pieces cut in this stream
    bool openFalse_ = false;  // the open piece starts at a false end magic
    std::string endBytes_;
    // Where the scan stood when the end magic was found, to resume it there
    // when the magic proves false.
    size_t endMagicBytes_ = 0;  // bytes of endBytes_ up to the magic's last
    unsigned endFirstBit_ = 0;
    uint64_t endWindow_ = 0;
    uint64_t endScanned_ = 0;
    uint64_t endCheckTo_ = 0;
    std::string ahead_;   // bytes after an end magic being confirmed
    std::string replay_;  // bytes taken but not yet stepped through
};

}  // namespace korv
