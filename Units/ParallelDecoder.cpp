/*
 * Runs the transfer thread's side of the parallel decoder. Feed passes each chunk through the
 * splitter, and Handle turns the splitter's events into Work records that Push queues for the
 * workers. OpenStream starts the next entry's stream at each end. Trouble found while decoding
 * arrives in reports_, which TakeReports turns into the sequential decoder's refusals on this
 * thread. The queue, counters, targets and failed_ are touched only under mutex_, and progress_
 * wakes this thread when room frees up or work goes quiet. Abandon resets all of this between
 * jobs.
 */
#include "ParallelDecoder.h"

#include <algorithm>

#include "Units/EngineAssert.h"
#include "Units/ParallelDecoderParts.h"
#include "platform/Exception.h"
#include "platform/SystemError.h"

namespace korv {

namespace {

// Compressed bytes queued before the transfer waits: a few blocks for each
// worker, and the bound of what the download holds in memory.
constexpr uint64_t kMaxInput = 4 << 20;
// Every stream in flight holds its temporary open.
constexpr size_t kMaxStreams = 128;

}  // namespace

ParallelDecoder::ParallelDecoder(DecoderOptions options, IDecoderEvents& events)
    : IStreamDecoder(std::move(options), events) {
    // There is always at least one worker, even when threads is 0. The loop reads options_ because
    // the parameter has been moved from.
    for (unsigned i = 0; i < std::max(1u, options_.threads); ++i) {
        workers_.emplace_back([this] { Run(); });
    }
}

ParallelDecoder::~ParallelDecoder() {
    // Abandon drops all queued work and waits until no worker is busy. stop_ is set under the
    // mutex so that a worker about to wait on wake_ cannot miss the notify.
    Abandon();
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_) t.join();
}

void ParallelDecoder::Begin(const std::vector<File>& entries, size_t first) {
    Abandon();
    Restart(entries, first);
}

void ParallelDecoder::Abandon() {
    Lock lock(mutex_);
    // A new generation marks whatever a worker still holds as stale.
    ++generation_;
    queue_.clear();
    reports_.clear();
    failed_ = false;
    wake_.notify_all();
    // The temporaries go with the last reference to their streams.
    progress_.wait(lock, [this] { return busy_ == 0; });
    targets_.clear();
    streams_ = 0;
    inputHeld_ = 0;
    outputHeld_ = 0;
    delivering_ = false;
    lock.unlock();
    // open_ and the splitter are reset outside the lock. Dropping the last stream reference closes
    // its temporary.
    open_.reset();
    splitter_.Clear();
}

bool ParallelDecoder::Quiet() const {
    // Called with mutex_ held. It is true when nothing more happens without this thread: after a
    // failure, or with an empty queue and no delivery running.
    if (failed_) return true;
    if (delivering_) return false;
    // A failed piece alone waits for the rest of its block, which only more
    // input brings.
    return queue_.empty() || (queue_.size() == 1 && queue_.front()->state == Work::State::Failed);
}

bool ParallelDecoder::EndOfInput() {
    // An end magic still waiting for the bytes after it ends its stream.
    static constexpr char kNothing[1] = {};
    // Finish may yield several events, and each later one is taken with no new bytes until None
    // comes back.
    for (BlockSplitter::Event event = splitter_.Finish(); event != BlockSplitter::Event::None;) {
        if (!Handle(event, kNothing, 0)) return false;
        size_t used = 0;
        event = splitter_.Take(kNothing, 0, used);
    }
    // The workers go on: waiting for them here would leave both the line and
    // the cores idle between requests.
    return TakeReports();
}

bool ParallelDecoder::Settle() {
    {
        Lock lock(mutex_);
        progress_.wait(lock, [this] { return Quiet(); });
    }
    return TakeReports();
}

bool ParallelDecoder::TakeReports() {
    std::vector<Report> reports;
    {
        std::lock_guard lock(mutex_);
        // Reports are handled without the lock, because the Hash case calls Abandon, which locks
        // the non-recursive mutex_. Mismatches are passed on and skipped. The first other kind
        // returns its refusal, and later reports are dropped.
        reports.swap(reports_);
    }
    for (const Report& r : reports) {
        const UnicodeString& path = (*entries_)[r.entry].path;
        if (r.kind == Report::Kind::Mismatch) {
            Mismatch(path);
            continue;
        }
        current_ = r.entry;
        switch (r.kind) {
            case Report::Kind::Data:
                return RefuseData(r.code, r.shown, (*entries_)[r.entry]);
            case Report::Kind::Write:
                return RefuseWrite(path, r.code);
            case Report::Kind::DiskFull:
                return RefuseDiskFull(path);
            case Report::Kind::Commit:
                return RefuseCommit(path, r.first, r.code);
            // Only Hash gets here. Abandon runs first so that the workers are idle when the
            // assertion raises.
            default:
                Abandon();
                AssertionFailed("MD5_Update(&c, buffer, sizeof(buffer) - strm.avail_out) == 1",
                                kUnit, __LINE__);
        }
    }
    return !failure_;
}

bool ParallelDecoder::OpenStream(const File& entry, bool first) {
    auto s = std::make_shared<Stream>();
    s->entry = current_;
    s->first = first;
    s->target = Target(entry, first);
    s->expected = entry.hash;
    {
        Lock lock(mutex_);
        // Two streams of one path would share its temporary.
        progress_.wait(lock, [&] {
            // The wait also holds streams in flight below kMaxStreams: with 128 open, the next
            // stream waits until one leaves.
            return failed_ || (targets_.count(s->target) == 0 && streams_ < kMaxStreams);
        });
        // A failure during the wait wins: its report is what the caller gets, not this open.
        if (failed_) {
            lock.unlock();
            return TakeReports();
        }
    }
    if (!s->output.Open(s->target)) {
        const int error = SystemError::Last().code;
        // A failure of an earlier stream is what the sequential order shows first.
        if (!Settle()) return false;
        return RefuseOpen(entry, first, error);
    }
    KORV_ASSERT(s->md5.Init(), "MD5_Init(&c) == 1", kUnit);
    {
        std::lock_guard lock(mutex_);
        // The target is registered only after its temporary has opened, so a failed open leaves
        // nothing that would block a later stream of the same path.
        targets_.insert(s->target);
        ++streams_;
    }
    open_ = std::move(s);
    splitter_.BeginStream();
    events_.FileOpened(entry, first);
    return true;
}

void ParallelDecoder::Push(WorkPtr work) {
    work->stream = open_;
    work->level = splitter_.Level();
    // The count is kept so that the same amount can later leave inputHeld_.
    work->held = work->piece.bytes.size();
    std::lock_guard lock(mutex_);
    inputHeld_ += work->held;
    queue_.push_back(std::move(work));
    wake_.notify_all();
}

bool ParallelDecoder::FailNow(int r, const char* data, size_t n) {
    // Settling first lets a failure from earlier work show before this chunk's error, as in
    // sequential order.
    if (!Settle()) return false;
    return RefuseChunk(r, data, n);
}

bool ParallelDecoder::Handle(BlockSplitter::Event event, const char* data, size_t n) {
    switch (event) {
        case BlockSplitter::Event::Piece: {
            auto work = std::make_shared<Work>();
            work->piece = splitter_.TakePiece();
            Push(std::move(work));
            return true;
        }
        case BlockSplitter::Event::End: {
            auto work = std::make_shared<Work>();
            work->end = true;
            // An end record needs no decoding: it carries only the stored CRC and the bytes that
            // hold it.
            work->state = Work::State::Done;
            work->storedCrc = splitter_.StoredCrc();
            work->piece.bytes = splitter_.EndBytes();
            Push(std::move(work));
            open_.reset();
            // When there is no further entry, the splitter is stopped and the call still succeeds.
            if (!NextStream()) {
                splitter_.Stop();
                return true;
            }
            return OpenStream((*entries_)[current_], false);
        }
        case BlockSplitter::Event::Error:
            return FailNow(splitter_.ErrorCode(), data, n);
        case BlockSplitter::Event::None:
            break;
    }
    return true;
}

bool ParallelDecoder::Feed(const char* data, size_t n) {
    // An empty chunk changes nothing; it does not even open the first stream.
    if (n == 0) return true;
    if (!TakeReports()) return false;
    if (!started_) {
        const File& entry = (*entries_)[current_];
        // Input that arrives when the list starts at its end marker is refused.
        if (entry.IsEndMarker()) return RefuseUnasked(data, n);
        started_ = true;
        if (!OpenStream(entry, true)) return false;
    }
    for (size_t at = 0;;) {
        size_t used = 0;
        const BlockSplitter::Event event = splitter_.Take(data + at, n - at, used);
        at += used;
        if (event == BlockSplitter::Event::None) break;
        // Handle gets the whole chunk, not the remainder, so that an error's box shows it.
        if (!Handle(event, data, n)) return false;
    }
    {
        // Decoding fell behind: the transfer waits here.
        Lock lock(mutex_);
        // With a 4 MiB cap, a 5 MiB chunk waits here until the workers bring inputHeld_ back down
        // to 4 MiB or less.
        progress_.wait(lock, [this] { return failed_ || inputHeld_ <= kMaxInput; });
    }
    if (!TakeReports()) return false;
    // Progress is reported only after the chunk has been queued and the reports show no failure.
    events_.ChunkDecoded(n, splitter_.StreamIn());
    return true;
}

}  // namespace korv
