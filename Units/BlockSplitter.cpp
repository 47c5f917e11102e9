#include "BlockSplitter.h"

#include "Units/Bzip.h"

namespace korv {

namespace {

constexpr uint64_t kMask48 = (uint64_t{1} << 48) - 1;
constexpr uint64_t kBlockMagic = 0x314159265359;
constexpr uint64_t kEndMagic = 0x177245385090;
constexpr unsigned char kBlockMagicBytes[6] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
constexpr unsigned char kEndMagicBytes[6] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};

uint64_t ReadBits(const std::string& bytes, uint64_t at, unsigned n) {
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i, ++at) {
        const size_t byte = at / 8;
        const unsigned bit =
            byte < bytes.size() ? (static_cast<unsigned char>(bytes[byte]) >> (7 - at % 8)) & 1 : 0;
        v = (v << 1) | bit;
    }
    return v;
}

void PutBits(std::string& out, uint64_t at, uint64_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i, ++at) {
        if ((value >> (n - 1 - i)) & 1)
            out[at / 8] = static_cast<char>(out[at / 8] | (0x80 >> at % 8));
    }
}

// The byte pairs that a magic puts in the second and third byte of the bytes
// it spans, for each of its eight bit positions: a filter that passes one
// pair in four thousand.
class PairTable {
  public:
    PairTable() {
        for (const uint64_t magic : {kBlockMagic, kEndMagic}) {
            for (unsigned k = 0; k < 8; ++k) {
                const uint64_t span = magic << (8 - k);
                bits_[static_cast<uint16_t>(span >> 32) >> 6] |=
                    uint64_t{1} << (static_cast<uint16_t>(span >> 32) & 63);
            }
        }
    }
    bool Has(uint16_t pair) const { return (bits_[pair >> 6] >> (pair & 63)) & 1; }

  private:
    uint64_t bits_[1024] = {};
};

const PairTable& MagicPairs() {
    static const PairTable table;
    return table;
}

// Whether a magic ends in the newest byte of window.
bool EndsMagic(uint64_t window) {
    for (unsigned s = 0; s < 8; ++s) {
        const uint64_t v = (window >> s) & kMask48;
        if (v == kBlockMagic || v == kEndMagic) return true;
    }
    return false;
}

// Whether ahead, the bytes after an end magic and its CRC, can begin the next
// stream: "BZh", a level digit and the first block's or end magic.
constexpr size_t kHeaderBytes = 10;
bool CouldBeHeader(const std::string& ahead) {
    bool block = true;
    bool end = true;
    for (size_t i = 0; i < ahead.size() && i < kHeaderBytes; ++i) {
        const auto b = static_cast<unsigned char>(ahead[i]);
        if (i < 3) {
            if (b != static_cast<unsigned char>("BZh"[i])) return false;
        } else if (i == 3) {
            if (b < '1' || b > '9') return false;
        } else {
            block = block && b == kBlockMagicBytes[i - 4];
            end = end && b == kEndMagicBytes[i - 4];
        }
    }
    return block || end;
}

}  // namespace

void BitPiece::Join(const BitPiece& next) {
    // A cut inside a byte leaves that byte at the end of one piece and the start
    // of the next.
    const size_t skip = (firstBit + bits) % 8 != 0 ? 1 : 0;
    bytes.append(next.bytes, skip);
    bits += next.bits;
}

uint32_t BitPiece::StoredCrc() const {
    if (bits < 80) return 0;
    return static_cast<uint32_t>(ReadBits(bytes, firstBit + 48, 32));
}

void WrapBlock(const BitPiece& piece, char level, std::string& out) {
    const size_t n = (piece.bits + 7) / 8;
    out.assign(4 + n + 11, '\0');
    out[0] = 'B', out[1] = 'Z', out[2] = 'h', out[3] = level;
    const auto* in = reinterpret_cast<const unsigned char*>(piece.bytes.data());
    const unsigned shift = piece.firstBit;
    for (size_t i = 0; i < n; ++i) {
        unsigned v = static_cast<unsigned>(in[i]) << shift;
        if (shift != 0 && i + 1 < piece.bytes.size()) v |= in[i + 1] >> (8 - shift);
        out[4 + i] = static_cast<char>(v);
    }
    if (const unsigned tail = piece.bits % 8; tail != 0) {
        out[4 + n - 1] = static_cast<char>(out[4 + n - 1] & (0xFF << (8 - tail)));
    }
    const uint64_t at = 32 + piece.bits;
    PutBits(out, at, kEndMagic, 48);
    PutBits(out, at + 48, piece.StoredCrc(), 32);
    out.resize((at + 80 + 7) / 8);
}

void BlockSplitter::BeginStream() {
    state_ = State::Header;
    got_ = 0;
    streamIn_ = 0;
    open_ = {};
    endBytes_.clear();
    cutCrc_ = 0;
    openFalse_ = false;
}

void BlockSplitter::Stop() {
    state_ = State::Stopped;
    open_ = {};
}

void BlockSplitter::Clear() {
    Stop();
    ahead_.clear();
    replay_.clear();
}

BlockSplitter::Event BlockSplitter::Finish() {
    if (state_ != State::Confirm) return Event::None;
    state_ = State::Idle;
    streamIn_ -= ahead_.size();
    replay_ = std::move(ahead_);
    ahead_.clear();
    return Event::End;
}

// The end magic was block data after all: the piece it cut goes on from the
// magic, and the bytes read since are scanned again as block data.
void BlockSplitter::Unend() {
    std::string rest = endBytes_.substr(endMagicBytes_) + ahead_;
    open_.bytes = endBytes_.substr(0, endMagicBytes_);
    open_.firstBit = endFirstBit_;
    open_.bits = 0;
    openFalse_ = true;
    window_ = endWindow_;
    scanned_ = endScanned_;
    checkTo_ = endCheckTo_;
    streamIn_ -= rest.size();
    replay_ = std::move(rest);
    endBytes_.clear();
    ahead_.clear();
    state_ = State::Scan;
}

BlockSplitter::Event BlockSplitter::Fail(int code) {
    error_ = code;
    Stop();
    return Event::Error;
}

bool BlockSplitter::Cut(uint64_t magicStart, bool end) {
    const bool hadPiece = !open_.bytes.empty();
    std::string tail = open_.bytes.substr(magicStart / 8);
    if (hadPiece) {
        ready_.firstBit = open_.firstBit;
        ready_.bits = magicStart - open_.firstBit;
        ready_.bytes = std::move(open_.bytes);
        ready_.bytes.resize((magicStart + 7) / 8);
        // A piece known to start inside a block holds no CRC of its own.
        if (!openFalse_) cutCrc_ = CombineCrc(cutCrc_, ready_.StoredCrc());
        openFalse_ = false;
    }
    open_.bytes = std::move(tail);
    open_.firstBit = static_cast<unsigned>(magicStart % 8);
    open_.bits = 0;
    if (end) {
        endBytes_ = std::move(open_.bytes);
        endMagicBytes_ = endBytes_.size();
        endFirstBit_ = open_.firstBit;
        endWindow_ = window_;
        endScanned_ = scanned_;
        endCheckTo_ = checkTo_;
        open_ = {};
        crcShift_ = static_cast<unsigned>((8 - (magicStart + 48) % 8) % 8);
        got_ = 0;
        state_ = State::Crc;
    }
    return hadPiece;
}

BlockSplitter::Event BlockSplitter::Take(const char* data, size_t n, size_t& consumed) {
    consumed = 0;
    for (;;) {
        if (!replay_.empty()) {
            std::string bytes = std::move(replay_);
            replay_.clear();
            size_t used = 0;
            const Event e = Step(bytes.data(), bytes.size(), used);
            // A step that found a false end magic held back bytes of its own:
            // they come before the rest of these.
            replay_.append(bytes, used);
            if (e != Event::None) return e;
            continue;
        }
        if (consumed == n) return Event::None;
        size_t used = 0;
        const Event e = Step(data + consumed, n - consumed, used);
        consumed += used;
        if (e != Event::None) return e;
    }
}

BlockSplitter::Event BlockSplitter::Step(const char* data, size_t n, size_t& consumed) {
    consumed = 0;
    while (consumed < n) {
        const auto b = static_cast<unsigned char>(data[consumed]);
        switch (state_) {
            case State::Idle:
            case State::Stopped:
                return Fail(BZ_PARAM_ERROR_);
            case State::Header: {
                static constexpr char kHeader[] = "BZh";
                const bool ok = got_ < 3 ? b == static_cast<unsigned char>(kHeader[got_])
                                         : b >= '1' && b <= '9';
                if (!ok) return Fail(BZ_DATA_ERROR_MAGIC_);
                ++consumed, ++streamIn_;
                if (got_ == 3) level_ = static_cast<char>(b);
                if (++got_ == 4) {
                    state_ = State::FirstMagic;
                    got_ = 0;
                }
                break;
            }
            case State::FirstMagic: {
                // The first block follows the header on a byte boundary; libbz2
                // refuses a wrong byte there as soon as it arrives.
                if (got_ == 0) emptyStream_ = b == kEndMagicBytes[0];
                const unsigned char want =
                    emptyStream_ ? kEndMagicBytes[got_] : kBlockMagicBytes[got_];
                if (b != want) return Fail(BZ_DATA_ERROR_);
                ++consumed, ++streamIn_;
                open_.bytes.push_back(static_cast<char>(b));
                window_ = (window_ << 8) | b;
                if (++got_ < 6) break;
                open_.firstBit = 0;
                if (emptyStream_) {
                    Cut(0, true);
                } else {
                    state_ = State::Scan;
                    scanned_ = 0;
                    checkTo_ = 0;
                }
                break;
            }
            case State::Scan: {
                // Most bytes only go through the pair filter; the exact test runs
                // on the few bytes that could end a magic.
                const auto* in = reinterpret_cast<const unsigned char*>(data);
                const size_t from = consumed;
                size_t i = from;
                bool found = false;
                for (; i < n; ++i) {
                    window_ = (window_ << 8) | in[i];
                    ++scanned_;
                    if (MagicPairs().Has(static_cast<uint16_t>(window_))) checkTo_ = scanned_ + 4;
                    if (scanned_ <= checkTo_ && EndsMagic(window_)) {
                        found = true;
                        ++i;
                        break;
                    }
                }
                open_.bytes.append(data + from, i - from);
                streamIn_ += i - from;
                consumed = i;
                if (!found) {
                    if (open_.bytes.size() * 8 - open_.firstBit > MaxBlockBits(level_)) {
                        return Fail(BZ_DATA_ERROR_);
                    }
                    break;
                }
                const uint64_t size = open_.bytes.size() * 8;
                // Earlier positions first: the larger shift ends earlier.
                for (int s = 7; s >= 0; --s) {
                    const uint64_t v = (window_ >> s) & kMask48;
                    if (v != kBlockMagic && v != kEndMagic) continue;
                    const uint64_t start = size - static_cast<unsigned>(s) - 48;
                    if (v == kEndMagic) return Cut(start, true) ? Event::Piece : Event::None;
                    // A second magic in the same byte would overlap this one
                    // by more than 40 bits, which neither magic allows.
                    Cut(start, false);
                    return Event::Piece;
                }
                break;
            }
            case State::Crc: {
                ++consumed, ++streamIn_;
                endBytes_.push_back(static_cast<char>(b));
                window_ = (window_ << 8) | b;
                if (++got_ < 4) break;
                storedCrc_ = static_cast<uint32_t>(window_ >> crcShift_);
                if (emptyStream_ || storedCrc_ == cutCrc_) {
                    state_ = State::Idle;
                    return Event::End;
                }
                state_ = State::Confirm;
                ahead_.clear();
                break;
            }
            case State::Confirm: {
                ++consumed, ++streamIn_;
                ahead_.push_back(static_cast<char>(b));
                if (!CouldBeHeader(ahead_)) {
                    Unend();
                    return Event::None;
                }
                if (ahead_.size() < kHeaderBytes) break;
                // The next stream begins here: its bytes are stepped again.
                state_ = State::Idle;
                streamIn_ -= ahead_.size();
                replay_ = std::move(ahead_);
                ahead_.clear();
                return Event::End;
            }
        }
    }
    return Event::None;
}

}  // namespace korv
