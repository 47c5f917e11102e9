#pragma once
// Decodes the download's bzip2 streams on every core: the transfer's thread
// cuts each stream into its blocks (BlockSplitter) and workers decode them side
// by side with libbz2, small streams of a batch as well as the blocks of one
// large stream. Output is hashed and written in stream order; what a player
// sees (statuses, boxes in list order, files put in place only with a matching
// digest) is what the decoder on the transfer's thread shows. Damage inside a
// block shows after its chunk was taken: at a later chunk or at Settle(), its
// box showing the block's bytes.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "Units/BlockSplitter.h"
#include "Units/StreamDecoder.h"

namespace korv {

class ParallelDecoder final : public IStreamDecoder {
  public:
    ParallelDecoder(DecoderOptions options, IDecoderEvents& events);
    ~ParallelDecoder() override;
    ParallelDecoder(const ParallelDecoder&) = delete;
    ParallelDecoder& operator=(const ParallelDecoder&) = delete;

    void Begin(const std::vector<File>& entries, size_t first) override;
    bool Feed(const char* data, size_t n) override;
    bool EndOfInput() override;
    bool Settle() override;
    void Abandon() override;

  private:
    struct Stream;
    class Output;
    struct Work;
    struct Report;
    struct Worker;
    using WorkPtr = std::shared_ptr<Work>;
    using Lock = std::unique_lock<std::mutex>;

    bool OpenStream(const File& entry, bool first);
    bool Handle(BlockSplitter::Event event, const char* data, size_t n);
    void Push(WorkPtr work);
    bool FailNow(int r, const char* data, size_t n);
    bool TakeReports();
    bool Quiet() const;

    void Run();
    bool DeliverFront(Lock& lock);
    void Decode(Lock& lock, const WorkPtr& work, Worker& worker);
    void Recycle(Output&& output);
    bool QueuedBefore(const Work* work) const;
    // The front piece can be delivered, or joined to the next, by any worker.
    bool FrontReady() const;
    bool Room() const;  // for more decoded output to wait for its turn
    std::optional<Report> Write(Stream& s, std::string_view data);
    std::optional<Report> Deliver(Work& work);
    void Fatal(Report report);

    BlockSplitter splitter_;
    std::shared_ptr<Stream> open_;  // the stream whose bytes arrive

    mutable std::mutex mutex_;
    std::condition_variable wake_;      // workers: work to take or to deliver
    std::condition_variable progress_;  // the transfer's thread: room, or quiet
    std::deque<WorkPtr> queue_;         // in stream order; the front is delivered next
    std::vector<Report> reports_;
    std::vector<Output> spares_;          // written output buffers, for reuse
    std::multiset<std::string> targets_;  // of the streams in flight
    size_t streams_ = 0;                  // streams in flight
    uint64_t inputHeld_ = 0;              // compressed bytes queued
    uint64_t outputHeld_ = 0;             // decoded bytes waiting for their turn
    unsigned busy_ = 0;                   // workers away from the lock
    bool delivering_ = false;
    bool failed_ = false;
    std::atomic<uint64_t> generation_{0};  // a new one drops whatever is in flight
    std::atomic<bool> stop_{false};
    std::vector<std::thread> workers_;
};

}  // namespace korv
