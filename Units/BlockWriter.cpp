#include "BlockWriter.h"

#include <unistd.h>

#include <cerrno>

namespace korv {

BlockWriter::~BlockWriter() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    work_.notify_one();
    if (thread_.joinable()) thread_.join();
}

bool BlockWriter::Begin(int fd) {
    fd_ = fd;
    writeFailed_ = false;
    hashFailed_ = false;
    return md5_.Init();
}

char* BlockWriter::Block() {
    // Small files never leave the caller's thread, so neither the blocks nor the
    // thread exist before the first one is needed.
    if (!blocks_) blocks_ = std::make_unique_for_overwrite<char[]>(kBlocks * kBlockSize);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return head_ - tail_ < kBlocks; });
    return blocks_.get() + (head_ % kBlocks) * kBlockSize;
}

void BlockWriter::Submit(size_t n) {
    bool idle;
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
        sizes_[head_ % kBlocks] = n;
        idle = head_ == tail_;
        ++head_;
    }
    if (idle) work_.notify_one();
}

void BlockWriter::Wait() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return head_ == tail_; });
}

bool BlockWriter::Write(const char* data, size_t n) {
    // After a failure the rest of the file is dropped: the transfer is refused.
    if (writeFailed_) return false;
    while (n > 0) {
        const ssize_t w = ::write(fd_, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            writeFailed_ = true;
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

void BlockWriter::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stop_ || head_ != tail_; });
        if (head_ == tail_) return;
        const size_t index = tail_ % kBlocks;
        lock.unlock();
        const char* block = blocks_.get() + index * kBlockSize;
        if (!md5_.Update(block, sizes_[index])) hashFailed_ = true;
        Write(block, sizes_[index]);
        lock.lock();
        ++tail_;
        done_.notify_one();
    }
}

}  // namespace korv
