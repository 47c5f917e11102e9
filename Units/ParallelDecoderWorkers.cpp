// The parallel decoder's workers: they take pieces in stream order, decode
// them apart and deliver the one next in line.

#include <algorithm>
#include <optional>

#include "Units/EngineAssert.h"
#include "Units/ParallelDecoderParts.h"
#include "platform/Exception.h"
#include "platform/File.h"
#include "platform/SystemError.h"

namespace korv {

namespace {

// Decoded bytes one worker holds before its piece's turn; a block of runs can
// decode to 46 MB, so this, not the block count, bounds the output held.
constexpr size_t kOutputCap = 2 << 20;
constexpr size_t kStep = 256 << 10;
// Small pieces are taken a few at a time: one lock round per one-byte file
// would cost more than its decoding.
constexpr uint64_t kBatchInput = 128 << 10;
constexpr uint64_t kSpaceCheckBytes = 1 << 20;
// What a "BZ_Error" box shows of a failing block: up to one of libcurl's chunks.
constexpr size_t kShownBytes = 16384;

// A piece that ended well by libbz2's word but was cut short or left input
// over counts as damaged data.
int FailureCode(int r) {
    return r == BZ_OK_ || r == BZ_STREAM_END_ ? BZ_DATA_ERROR_ : r;
}

}  // namespace

// What a worker keeps from one piece to the next.
struct ParallelDecoder::Worker {
    std::string wrapped;
    BzDecompressor bz;
};

void ParallelDecoder::Recycle(Output&& output) {
    // Enough for every worker's piece in flight and one more waiting each.
    if (output.Capacity() != 0 && spares_.size() < 2 * std::max(1u, options_.threads)) {
        output.Clear();
        spares_.push_back(std::move(output));
    }
}

void ParallelDecoder::Run() {
    Worker worker;
    std::vector<WorkPtr> batch;
    Lock lock(mutex_);
    while (!stop_) {
        if (failed_) {
            wake_.wait(lock);
            continue;
        }
        if (DeliverFront(lock)) continue;
        // Decoded output waiting for its turn is capped: past it only the piece
        // next in line is taken.
        const bool room = Room();
        uint64_t input = 0;
        for (const WorkPtr& w : queue_) {
            if (w->state != Work::State::Queued) {
                if (batch.empty()) continue;
                break;
            }
            if (!room && w != queue_.front()) break;
            w->state = Work::State::Taken;
            input += w->piece.bytes.size();
            batch.push_back(w);
            if (input >= kBatchInput) break;
        }
        if (batch.empty()) {
            wake_.wait(lock);
            continue;
        }
        ++busy_;
        const uint64_t generation = generation_;
        for (const WorkPtr& w : batch) {
            if (generation_ != generation || stop_ || failed_) break;
            if (w != batch.front() && w->state == Work::State::Taken && !Room() &&
                w != queue_.front()) {
                // Output waiting for its turn filled up meanwhile: the rest of
                // the batch goes back.
                w->state = Work::State::Queued;
                continue;
            }
            Decode(lock, w, worker);
        }
        // Pieces of a dropped generation or after a failure are left as they are.
        batch.clear();
        --busy_;
        progress_.notify_all();
    }
}

bool ParallelDecoder::Room() const {
    return outputHeld_ < std::max(1u, options_.threads) * kOutputCap;
}

bool ParallelDecoder::FrontReady() const {
    const Work& front = *queue_.front();
    return front.state == Work::State::Done ||
           (front.state == Work::State::Failed && queue_.size() >= 2);
}

bool ParallelDecoder::QueuedBefore(const Work* work) const {
    for (const WorkPtr& w : queue_) {
        if (w.get() == work) return false;
        if (w->state == Work::State::Queued) return true;
    }
    return false;
}

void ParallelDecoder::Fatal(Report report) {
    if (failed_) return;
    failed_ = true;
    reports_.push_back(std::move(report));
    wake_.notify_all();
    progress_.notify_all();
}

bool ParallelDecoder::DeliverFront(Lock& lock) {
    if (delivering_ || failed_ || queue_.empty()) return false;
    const WorkPtr work = queue_.front();
    Work& w = *work;
    if (w.state == Work::State::Failed) {
        if (queue_.size() < 2) return false;  // the rest of the block has not arrived
        const WorkPtr next = queue_[1];
        if (next->end || w.piece.bits + next->piece.bits > MaxBlockBits(w.level)) {
            Report r{Report::Kind::Data, w.stream->entry, w.stream->first, w.result, {}};
            r.shown = w.piece.bytes.substr(0, kShownBytes);
            Fatal(std::move(r));
            return true;
        }
        // A false magic cut the block: the next piece is the rest of it.
        if (next->state == Work::State::Done) {
            outputHeld_ -= next->output.Size();
            Recycle(std::move(next->output));
        }
        next->dropped = true;
        inputHeld_ -= w.held + next->held;
        w.piece.Join(next->piece);
        w.held = w.piece.bytes.size();
        inputHeld_ += w.held;
        w.state = Work::State::Queued;
        queue_.erase(queue_.begin() + 1);
        wake_.notify_all();
        return true;
    }
    if (w.state != Work::State::Done) return false;
    delivering_ = true;
    ++busy_;
    const uint64_t generation = generation_;
    lock.unlock();
    std::optional<Report> report = Deliver(w);
    lock.lock();
    --busy_;
    delivering_ = false;
    if (generation_ == generation) {
        outputHeld_ -= w.output.Size();
        Recycle(std::move(w.output));
        inputHeld_ -= w.held;
        queue_.pop_front();
        if (w.end) {
            --streams_;
            targets_.erase(targets_.find(w.stream->target));
        }
        if (report && report->kind == Report::Kind::Mismatch) {
            reports_.push_back(std::move(*report));
        } else if (report) {
            Fatal(std::move(*report));
        }
    }
    wake_.notify_all();
    progress_.notify_all();
    return true;
}

std::optional<ParallelDecoder::Report> ParallelDecoder::Write(Stream& s, std::string_view data) {
    if (data.empty()) return std::nullopt;
    Report r{Report::Kind::Hash, s.entry, s.first, 0, {}};
    if (!s.md5.Update(data.data(), data.size())) return r;
    if (!s.output.File().WriteAll(data.data(), data.size())) {
        r.kind = Report::Kind::Write;
        r.code = SystemError::Last().code;
        return r;
    }
    s.written += data.size();
    s.unchecked += data.size();
    if (s.unchecked >= kSpaceCheckBytes) {
        s.unchecked = 0;
        if (!EnoughSpace(s.target)) {
            r.kind = Report::Kind::DiskFull;
            return r;
        }
    }
    return std::nullopt;
}

std::optional<ParallelDecoder::Report> ParallelDecoder::Deliver(Work& w) {
    Stream& s = *w.stream;
    if (!w.end) {
        if (auto failure = Write(s, w.output.View())) return failure;
        s.crc = CombineCrc(s.crc, w.piece.StoredCrc());
        return std::nullopt;
    }
    Report r{Report::Kind::Data, s.entry, s.first, BZ_DATA_ERROR_, {}};
    if (s.crc != w.storedCrc) {
        r.shown = w.piece.bytes.substr(0, kShownBytes);
        return r;
    }
    Digest digest{};
    if (!s.md5.Final(digest)) {
        r.kind = Report::Kind::Hash;
        return r;
    }
    if (digest != s.expected) {
        s.output.Discard();
        r.kind = Report::Kind::Mismatch;
        return r;
    }
    if (!s.output.Commit()) {
        r.kind = Report::Kind::Commit;
        r.code = SystemError::Last().code;
        return r;
    }
    return std::nullopt;
}

void ParallelDecoder::Decode(Lock& lock, const WorkPtr& work, Worker& worker) {
    Work& w = *work;
    if (w.dropped) return;
    Stream& s = *w.stream;
    const uint64_t generation = generation_;
    Output out;
    if (!spares_.empty()) {
        out = std::move(spares_.back());
        spares_.pop_back();
    }
    lock.unlock();
    int r = BZ_DATA_ERROR_;
    bool ok = false;
    bool direct = false;  // this piece is next in line and its output goes out as it comes
    Md5 savedMd5;
    uint64_t savedSize = 0;
    std::optional<Report> failure;
    auto gone = [&] { return generation_ != generation || stop_ || w.dropped; };
    // A piece too short for a block's header is a false cut.
    if (w.piece.bits >= 80) {
        WrapBlock(w.piece, w.level, worker.wrapped);
        BzDecompressor& bz = worker.bz;
        KORV_ASSERT(bz.Init(), "BZ2_bzDecompressInit(&strm, 0, 0) == BZ_OK", kUnit);
        bz.SetInput(worker.wrapped.data(), worker.wrapped.size());
        // Small pieces are the most: the first steps are small too.
        size_t step = kStep / 4;
        for (;;) {
            const size_t before = out.Size();
            if (before >= kStep && out.Capacity() < kOutputCap + kStep) {
                // Room for the cap and one step: doubling would hold twice that.
                out.Resize(kOutputCap + kStep);
            }
            out.Resize(before + step);
            size_t produced = 0;
            r = bz.Decompress(out.Data() + before, step, produced);
            out.Resize(before + produced);
            if (r != BZ_OK_) break;
            // libbz2 says BZ_OK for input that ends too soon.
            if (produced == 0 && bz.InputLeft() == 0) {
                r = BZ_DATA_ERROR_;
                break;
            }
            step = kStep;
            if (out.Size() < kOutputCap) continue;
            lock.lock();
            if (!direct) {
                for (;;) {
                    progress_.wait(lock, [&] {
                        return gone() || failed_ || QueuedBefore(&w) ||
                               (!delivering_ && (queue_.front() == work || FrontReady()));
                    });
                    if (gone() || failed_) return;
                    if (QueuedBefore(&w)) {
                        // An earlier piece waits for a worker: this one gives way.
                        w.state = Work::State::Queued;
                        wake_.notify_all();
                        return;
                    }
                    if (queue_.front() == work) break;
                    // A piece ahead of this one is finished: delivered here, as
                    // every other worker may be waiting like this one.
                    DeliverFront(lock);
                }
                delivering_ = true;
                direct = true;
                savedMd5 = s.md5;
                savedSize = s.written;
            }
            lock.unlock();
            if (gone()) break;
            failure = Write(s, out.View());
            out.Clear();
            if (failure) break;
        }
        ok = !failure && r == BZ_STREAM_END_ && bz.InputLeft() == 0 && !gone();
    }
    if (direct) {
        if (ok) {
            failure = Write(s, out.View());
            if (!failure) s.crc = CombineCrc(s.crc, w.piece.StoredCrc());
        } else if (!failure) {
            // A false cut: what went out of this piece is taken back.
            s.md5 = savedMd5;
            s.written = savedSize;
            if (!s.output.File().Truncate(savedSize) || !s.output.File().Seek(savedSize)) {
                failure =
                    Report{Report::Kind::Write, s.entry, s.first, SystemError::Last().code, {}};
            }
        }
        lock.lock();
        delivering_ = false;
        Recycle(std::move(out));
        wake_.notify_all();
        progress_.notify_all();
        if (generation_ != generation) return;
        if (failure) {
            Fatal(std::move(*failure));
        } else if (ok) {
            inputHeld_ -= w.held;
            queue_.pop_front();
        } else {
            w.state = Work::State::Failed;
            w.result = FailureCode(r);
        }
        return;
    }
    lock.lock();
    if (generation_ != generation || w.dropped) return;
    if (ok) {
        w.state = Work::State::Done;
        w.output = std::move(out);
        outputHeld_ += w.output.Size();
    } else {
        w.state = Work::State::Failed;
        w.result = FailureCode(r);
    }
    wake_.notify_all();
}

}  // namespace korv
