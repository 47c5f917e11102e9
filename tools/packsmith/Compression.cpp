/*
 * Hashes each client file with MD5 and compresses it with bzip2 into `<rel>.bz2` in the server
 * folder, on a pool of worker threads. CompressAll sorts the jobs by their current size, largest
 * first, then starts at most one thread per job. Each thread claims the next index from a shared
 * atomic counter and runs CompressOne on that Entry. CompressOne reads the file in 1 MiB chunks
 * and sends each chunk through both MD5 and bzip2 into a temporary file, which then replaces the
 * target. The first exception is kept under a mutex, a shared flag stops the other threads from
 * claiming more jobs, and the exception is rethrown once every thread has joined.
 */
#include "tools/packsmith/Compression.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "Units/Bzip.h"
#include "Units/Md5.h"
#include "platform/FileHandle.h"
#include "platform/SystemError.h"
#include "platform/Text.h"
#include "tools/packsmith/Cli.h"
#include "tools/packsmith/FileIo.h"

namespace fs = std::filesystem;

namespace packsmith {
namespace {

// 1 << 20 = 1048576 bytes read per step; each thread holds one such buffer plus the compressed
// output of one chunk.
constexpr size_t kReadChunk = 1 << 20;

// Hashes and compresses one file to its .bz2 (through a temporary name).
void CompressOne(const fs::path& clientDir, const fs::path& serverDir, Entry& e, int level,
                 Warnings& warnings) {
    // rel uses "/" separators and is UTF-8; it goes through PathFromUtf8 so the same text names
    // the file on each platform.
    const std::string source = korv::PathToUtf8(clientDir / korv::PathFromUtf8(e.rel));
    const std::string target = korv::PathToUtf8(OutputPath(serverDir, e.rel));
    // The output goes to a temporary name beside the target, so the existing .bz2 stays whole
    // until MoveOver replaces it.
    const std::string temp = target + kTempSuffix;
    // The name comes from the client folder; built apart, as "'" + EscapeControls(source)
    // draws a false -Wrestrict from GCC 12 at -O3.
    const std::string shown = korv::EscapeControls(source);

    // The error code is read inside the lambda, so it must be called right after the failing call,
    // before anything else can change the last system error.
    const auto cannot = [](std::string_view verb, const std::string& path) {
        ThrowCannot(verb, path, korv::SystemError::Last().code);
    };
    korv::FileHandle in = korv::FileHandle::OpenRead(korv::PathFromUtf8(source));
    if (!in) cannot("read", source);
    // This status is taken right after opening and before any read; its size and mtime are
    // compared with a second status at the end.
    korv::FileStatus before;
    if (!in.Status(before)) cannot("read", source);

    korv::FileHandle out = korv::FileHandle::CreateOrTruncate(korv::PathFromUtf8(temp));
    if (!out) cannot("write", temp);
    // From here on, any throw closes and removes the temporary file, so a failed job leaves no
    // partial output.
    try {
        korv::Md5 md5;
        korv::BzCompressor bz;
        if (!md5.Init()) throw Failure("MD5 failed for '" + shown + "'");
        if (!bz.Init(level)) throw Failure("bzip2 failed to start for '" + shown + "'");
        std::vector<char> buffer(kReadChunk);
        std::string compressed;
        uint64_t total = 0;
        // ReadSome returns 0 at end of file; total counts the bytes actually hashed. The
        // compressed buffer is written and then cleared after each chunk, so it never grows past
        // one chunk's output.
        for (;;) {
            const size_t n = ReadSome(in, buffer.data(), buffer.size(), source);
            if (n == 0) break;
            total += n;
            if (!md5.Update(buffer.data(), n)) throw Failure("MD5 failed for '" + shown + "'");
            if (!bz.Compress(std::string_view(buffer.data(), n), compressed)) {
                throw Failure("bzip2 failed for '" + shown + "'");
            }
            if (!out.WriteAll(compressed.data(), compressed.size())) cannot("write", temp);
            compressed.clear();
        }
        // Finish flushes the output bzip2 still holds; writing only inside the loop would cut the
        // stream short.
        if (!bz.Finish(compressed)) throw Failure("bzip2 failed for '" + shown + "'");
        if (!out.WriteAll(compressed.data(), compressed.size())) cannot("write", temp);
        korv::Digest digest{};
        if (!md5.Final(digest)) throw Failure("MD5 failed for '" + shown + "'");
        // The data is flushed and the handle closed before the rename, so the replacing file
        // already holds the whole stream.
        if (!out.FlushForReplace() || !out.Close()) cannot("write", temp);
        if (!korv::MoveOver(korv::PathFromUtf8(temp), korv::PathFromUtf8(target))) {
            cannot("rename", temp);
        }

        // For example, a file that grows from 100 to 150 bytes while it is read gives a size that
        // differs from before.size and a warning; the entry still records the bytes that were
        // read. If Status fails, no warning is given.
        korv::FileStatus after;
        if (in.Status(after) &&
            (after.size != before.size || after.mtimeNs != before.mtimeNs || after.size != total)) {
            warnings.Say("'" + shown + "' changed while it was being published; publish again");
        }
        // The size and MD5 describe the bytes actually compressed, so they agree with the .bz2,
        // even when the warning above fired.
        e.size = total;
        e.mtimeNs = before.mtimeNs;
        e.md5 = korv::DigestToHex(digest);
        e.bz2Size = bz.TotalOut();
    } catch (...) {
        // The handle is reset, which closes the file, before the temporary is removed.
        out = korv::FileHandle();
        korv::RemoveFile(korv::PathFromUtf8(temp));
        throw;
    }
}

}  // namespace

// ".bz2" is added to the UTF-8 text before it is converted, so "data/a.pak" becomes
// serverDir/data/a.pak.bz2.
fs::path OutputPath(const fs::path& serverDir, const std::string& rel) {
    return serverDir / korv::PathFromUtf8(rel + ".bz2");
}

void CompressAll(const fs::path& clientDir, const fs::path& serverDir, std::vector<Entry*> jobs,
                 unsigned threads, int level, Warnings& warnings) {
    // No jobs means no threads are started.
    if (jobs.empty()) return;
    // Biggest first, so one huge file does not start last and run alone.
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const Entry* a, const Entry* b) { return a->size > b->size; });
    // hardware_concurrency may return 0, so at least one thread is used.
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    // No more threads than jobs: asking for 8 threads with 3 jobs starts 3.
    threads = static_cast<unsigned>(std::min<size_t>(threads, jobs.size()));

    // Each fetch_add returns a distinct index, so every Entry is claimed and written by one thread
    // only.
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorMutex;
    std::exception_ptr error;
    const auto work = [&] {
        for (;;) {
            // The flag is checked before each new claim, so after a failure the other threads
            // finish only the job they hold; unclaimed entries stay unfilled.
            if (failed.load()) return;
            const size_t i = next.fetch_add(1);
            if (i >= jobs.size()) return;
            try {
                CompressOne(clientDir, serverDir, *jobs[i], level, warnings);
            } catch (...) {
                std::lock_guard lock(errorMutex);
                // Only the first exception is kept; later ones are dropped.
                if (!error) error = std::current_exception();
                failed = true;
                return;
            }
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
    // Every thread is joined before the rethrow, so none still uses jobs or warnings when the
    // caller sees the error.
    for (std::thread& t : pool) t.join();
    if (error) std::rethrow_exception(error);
}

}  // namespace packsmith
