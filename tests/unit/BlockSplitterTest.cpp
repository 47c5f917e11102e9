// The bit-level cutter of bzip2 streams: its pieces, joined where a false magic
// cut a block, decode with libbz2 to exactly what the streams hold, however the
// bytes arrive.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Units/BlockSplitter.h"
#include "Units/Bzip.h"
#include "tests/support/BzipData.h"

namespace korv::test {
namespace {

std::string Bz(std::string_view data, int level) {
    std::string out;
    EXPECT_TRUE(BzCompress(data, out, level));
    return out;
}

struct Stream {
    std::string content;
    int level;
};

struct Case {
    const char* name;
    std::vector<Stream> streams;
    bool planted;  // false magics expected
    size_t minPieces;
};

std::vector<Case> Cases() {
    return {
        {"Empty", {{"", 9}}, false, 0},
        {"OneByte", {{"x", 9}}, false, 1},
        {"OneBlock", {{Lines(20000, 1), 9}}, false, 1},
        {"ManyBlocks", {{Lines(450000, 2), 1}}, false, 5},
        {"PlantedMagic", {{Planted(250000, 3), 1}}, true, 6},
        {"PlantedEndMagic", {{Planted(250000, 6, kEndMagic), 1}}, true, 6},
        // The false block magic spoils the CRC sum the real end is checked by:
        // the end is known by the input ending there.
        {"BothMagicsLast", {{Planted(150000, 7) + Planted(150000, 8, kEndMagic), 1}}, true, 6},
        {"Concatenated",
         {{"", 9}, {"a", 1}, {Lines(230000, 4), 1}, {Planted(120000, 5), 2}, {"", 3}, {"z", 5}},
         true,
         6},
        // ... or by the next stream's header after it.
        {"BothMagicsThenMore",
         {{Planted(150000, 9) + Planted(150000, 10, kEndMagic), 1},
          {"", 4},
          {Planted(150000, 11, kEndMagic) + Planted(150000, 12), 1},
          {"b", 9}},
         true,
         6},
    };
}

// What the splitter makes of a body cut into two chunks at split.
struct Split {
    std::vector<std::vector<BitPiece>> pieces;  // per stream
    std::vector<char> levels;
    std::vector<uint32_t> crcs;
};

Split SplitBody(const std::string& body, size_t streams, size_t split) {
    Split out;
    BlockSplitter s;
    s.BeginStream();
    out.pieces.emplace_back();
    // Returns false on an error.
    auto handle = [&](BlockSplitter::Event e) {
        if (e == BlockSplitter::Event::Piece) out.pieces.back().push_back(s.TakePiece());
        if (e == BlockSplitter::Event::End) {
            out.levels.push_back(s.Level());
            out.crcs.push_back(s.StoredCrc());
            if (out.levels.size() == streams) {
                s.Stop();
            } else {
                s.BeginStream();
                out.pieces.emplace_back();
            }
        }
        EXPECT_NE(e, BlockSplitter::Event::Error) << s.ErrorCode();
        return e != BlockSplitter::Event::Error;
    };
    const std::string_view chunks[] = {std::string_view(body).substr(0, split),
                                       std::string_view(body).substr(split)};
    for (std::string_view chunk : chunks) {
        for (size_t at = 0;;) {
            size_t used = 0;
            const auto e = s.Take(chunk.data() + at, chunk.size() - at, used);
            at += used;
            if (e == BlockSplitter::Event::None) break;
            if (!handle(e)) return out;
        }
    }
    for (auto e = s.Finish(); e != BlockSplitter::Event::None;) {
        if (!handle(e)) return out;
        size_t used = 0;
        e = s.Take("", 0, used);
    }
    return out;
}

bool SamePieces(const Split& a, const Split& b) {
    if (a.pieces.size() != b.pieces.size() || a.crcs != b.crcs) return false;
    for (size_t i = 0; i < a.pieces.size(); ++i) {
        if (a.pieces[i].size() != b.pieces[i].size()) return false;
        for (size_t j = 0; j < a.pieces[i].size(); ++j) {
            const BitPiece& x = a.pieces[i][j];
            const BitPiece& y = b.pieces[i][j];
            if (x.bytes != y.bytes || x.firstBit != y.firstBit || x.bits != y.bits) return false;
        }
    }
    return true;
}

TEST(BlockSplitterTest, PiecesDecodeToTheStreamsWhereverTheBytesAreCut) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        std::string body;
        for (const Stream& s : c.streams) body += Bz(s.content, s.level);
        const Split whole = SplitBody(body, c.streams.size(), body.size());
        ASSERT_EQ(whole.pieces.size(), c.streams.size());
        ASSERT_EQ(whole.levels.size(), c.streams.size());
        size_t pieces = 0;
        size_t joins = 0;
        for (size_t i = 0; i < c.streams.size(); ++i) {
            EXPECT_EQ(whole.levels[i], '0' + c.streams[i].level);
            // In order, a piece that fails takes the next one in: libbz2 must
            // then give back the stream's content and CRC.
            std::string decoded;
            uint32_t crc = 0;
            std::string wrapped;
            BitPiece block;
            for (const BitPiece& p : whole.pieces[i]) {
                ++pieces;
                if (block.bits == 0) {
                    block = p;
                } else {
                    block.Join(p);
                    ++joins;
                }
                WrapBlock(block, whole.levels[i], wrapped);
                std::string out;
                if (!BzDecompressAll(wrapped, out)) continue;
                decoded += out;
                crc = CombineCrc(crc, block.StoredCrc());
                block = {};
            }
            EXPECT_EQ(block.bits, 0u) << "a piece that never decoded";
            EXPECT_TRUE(decoded == c.streams[i].content) << "stream " << i;
            EXPECT_EQ(crc, whole.crcs[i]) << "stream " << i;
        }
        if (c.planted) {
            EXPECT_GT(joins, 0u);
        } else {
            EXPECT_EQ(joins, 0u);
        }
        EXPECT_GE(pieces, c.minPieces);
        // The same pieces whatever the chunk boundary (every one for the small
        // bodies).
        const size_t step = body.size() <= 16384 ? 1 : body.size() / 300;
        for (size_t split = 1; split < body.size(); split += step) {
            ASSERT_TRUE(SamePieces(SplitBody(body, c.streams.size(), split), whole)) << split;
        }
    }
}

TEST(BlockSplitterTest, RefusesWhatLibbz2Refuses) {
    const std::string stream = Bz("some content", 9);
    struct Bad {
        const char* name;
        std::string bytes;
        int code;
        size_t taken;  // bytes taken before the one refused
    };
    const Bad cases[] = {
        {"NotAStream", "<html>", -5, 0},
        {"WrongHeader", "BZx9", -5, 2},
        {"LevelZero", "BZh0", -5, 3},
        {"NoBlockMagic", std::string("BZh9\x31\x41\x00", 7), -4, 6},
        {"NoEndMagic", std::string("BZh9\x17\x72\x44", 7), -4, 6},
    };
    for (const Bad& c : cases) {
        BlockSplitter s;
        s.BeginStream();
        size_t used = 0;
        EXPECT_EQ(s.Take(c.bytes.data(), c.bytes.size(), used), BlockSplitter::Event::Error)
            << c.name;
        EXPECT_EQ(s.ErrorCode(), c.code) << c.name;
        EXPECT_EQ(used, c.taken) << c.name;
    }
    // After the last stream every byte is surplus.
    BlockSplitter s;
    s.BeginStream();
    const std::string body = stream + "x";
    size_t at = 0;
    size_t used = 0;
    BlockSplitter::Event e;
    while ((e = s.Take(body.data() + at, body.size() - at, used)) == BlockSplitter::Event::Piece) {
        at += used;
    }
    at += used;
    ASSERT_EQ(e, BlockSplitter::Event::End);
    EXPECT_EQ(at, stream.size());
    EXPECT_EQ(s.StreamIn(), stream.size());
    s.Stop();
    EXPECT_EQ(s.Take(body.data() + at, 1, used), BlockSplitter::Event::Error);
    EXPECT_EQ(s.ErrorCode(), -2);
}

TEST(BlockSplitterTest, APieceJoinedToItsNextIsTheRunOfBitsOfBoth) {
    // Bits 3..20 of a 4-byte run, cut at bit 13 (inside the second byte).
    const std::string bytes = "\xA5\x3C\x0F\xF0";
    BitPiece a{bytes.substr(0, 2), 3, 10};
    const BitPiece b{bytes.substr(1, 2), 5, 8};
    a.Join(b);
    EXPECT_EQ(a.bytes, bytes.substr(0, 3));
    EXPECT_EQ(a.firstBit, 3u);
    EXPECT_EQ(a.bits, 18u);
    // Cut on a byte boundary: nothing is shared.
    BitPiece c{bytes.substr(0, 1), 0, 8};
    c.Join(BitPiece{bytes.substr(1, 3), 0, 24});
    EXPECT_EQ(c.bytes, bytes);
    EXPECT_EQ(c.bits, 32u);
}

}  // namespace
}  // namespace korv::test
