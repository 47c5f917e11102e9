#pragma once
// Hashes and writes a downloaded file's decoded blocks on a thread of its own:
// bzip2 decoding is the download's bottleneck, and MD5 and write() would
// otherwise run on the same core between its calls.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

#include "Units/Md5.h"
#include "platform/FileHandle.h"

namespace korv {

class BlockWriter {
  public:
    static constexpr size_t kBlockSize = 65536;

    BlockWriter() = default;
    ~BlockWriter();
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // Starts a file (the caller owns it); the writer must be idle. False when
    // MD5_Init fails.
    bool Begin(FileHandle& file);
    // The block the caller fills next; waits while every block is in flight.
    char* Block();
    // Hands the block from Block() over with n bytes in it.
    void Submit(size_t n);
    // Waits until every handed-over block is hashed and written. Afterwards the
    // caller may use Hash() and Write() itself until the next Submit().
    void Wait();

    // The system's error of this file's first failed write; 0 while every write took.
    int WriteError() const { return writeError_; }
    // False once MD5_Update failed for this file.
    bool Hashed() const { return !hashFailed_; }
    Md5& Hash() { return md5_; }
    bool Write(const char* data, size_t n);

  private:
    static constexpr size_t kBlocks = 16;
    void Run();

    std::unique_ptr<char[]> blocks_;
    size_t sizes_[kBlocks] = {};
    Md5 md5_;
    FileHandle* file_ = nullptr;
    std::atomic<int> writeError_{0};
    std::atomic<bool> hashFailed_{false};

    std::mutex mutex_;
    std::condition_variable work_;  // the thread waits for blocks
    std::condition_variable done_;  // the caller waits for free blocks
    size_t head_ = 0;               // blocks handed over so far
    size_t tail_ = 0;               // blocks finished so far
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace korv
