#pragma once
// bzip2 streams (libbz2 is used only behind this header).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace korv {

// libbz2's result codes, as the decoder shows them.
enum : int {
    BZ_OK_ = 0,
    BZ_STREAM_END_ = 4,
    BZ_PARAM_ERROR_ = -2,
    BZ_DATA_ERROR_ = -4,
    BZ_DATA_ERROR_MAGIC_ = -5,
};

// One decompression stream at a time; Init/End bracket each file.
class BzDecompressor {
  public:
    BzDecompressor();
    ~BzDecompressor();
    BzDecompressor(const BzDecompressor&) = delete;
    BzDecompressor& operator=(const BzDecompressor&) = delete;

    bool Init();  // verbosity 0, small-memory mode off
    void End();   // safe to call when not initialised
    bool Active() const { return active_; }

    void SetInput(const char* data, size_t size);
    size_t InputLeft() const;
    // Decompresses into out; returns libbz2's result and the bytes produced.
    int Decompress(char* out, size_t outSize, size_t& produced);
    // Compressed bytes this stream has consumed since Init.
    uint64_t TotalIn() const;

  private:
    struct Stream;
    std::unique_ptr<Stream> s_;
    bool active_ = false;
};

// One complete stream, block size 9. Returns false when libbz2 fails.
bool BzCompress(std::string_view source, std::string& dest, int blockSize100k = 9);

// Decompresses a whole buffer that holds exactly one stream (tools and tests).
bool BzDecompressAll(std::string_view source, std::string& dest);

// One compression stream at a time, fed in pieces (files too big to hold whole);
// Init/Finish bracket each stream.
class BzCompressor {
  public:
    BzCompressor();
    ~BzCompressor();
    BzCompressor(const BzCompressor&) = delete;
    BzCompressor& operator=(const BzCompressor&) = delete;

    bool Init(int blockSize100k = 9);  // verbosity 0, default work factor
    void End();                        // safe to call when not initialised
    bool Active() const { return active_; }

    // Compresses input, appending whatever output is ready to out. Returns false
    // when libbz2 fails (the stream is then ended).
    bool Compress(std::string_view input, std::string& out);
    // Flushes the rest of the stream, appends it to out and ends the stream.
    bool Finish(std::string& out);
    // Compressed bytes produced since Init.
    uint64_t TotalOut() const;

  private:
    struct Stream;
    std::unique_ptr<Stream> s_;
    bool active_ = false;
    uint64_t totalOut_ = 0;
};

}  // namespace korv
