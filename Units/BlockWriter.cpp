#include "BlockWriter.h"

#include "platform/SystemError.h"

namespace korv {

BlockWriter::~BlockWriter() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    work_.notify_one();
    if (thread_.joinable()) thread_.join();
}

bool BlockWriter::Begin(FileHandle& file) {
    file_ = &file;
    writeError_ = 0;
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
    if (writeError_ != 0) return false;
    if (file_->WriteAll(data, n)) return true;
    writeError_ = SystemError::Last().code;
    return false;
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
