#include "Verification.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <numeric>
#include <thread>

#include "platform/Dialogs.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/ReplacementFile.h"
#include "platform/SystemError.h"

namespace korv {

namespace {

// file: the path handed to the system; shown: the path a box names.
bool HashAt(const std::string& file, const UnicodeString& shown, Digest& digest,
            const std::atomic<bool>* stop) {
    // A FIFO at an entry's path must not hold a worker forever.
    FileHandle in = FileHandle::OpenRead(PathFromUtf8(file));
    if (!in || !in.IsRegular()) {
        MessageBox(shown, IntToText(SystemError::Last().code), MB_OK);
        return false;
    }
    Md5 md5;
    if (!md5.Init()) return false;
    static constexpr size_t kPiece = 65536;
    auto buffer = std::make_unique_for_overwrite<char[]>(kPiece);
    for (;;) {
        if (stop && *stop) return false;
        const int64_t got = in.Read(buffer.get(), kPiece);
        if (got <= 0) break;
        if (!md5.Update(buffer.get(), static_cast<size_t>(got))) return false;
    }
    return md5.Final(digest);
}

}  // namespace

bool HashFile(const UnicodeString& path, Digest& digest, const std::string& folder,
              const std::atomic<bool>* stop) {
    return HashAt(folder + FixPath(path), path, digest, stop);
}

bool HashFile(const std::filesystem::path& file, Digest& digest) {
    const std::string utf8 = PathToUtf8(file);
    return HashAt(utf8, Utf8ToUtf16(utf8), digest, nullptr);
}

TCheckerThread::TCheckerThread(IProgressBar* progressBar, std::mutex& mutex, int32_t& cursor,
                               std::vector<File>& entries, const VerifyOptions& options)
    : options_(options),
      entries_(entries),
      cursor_(cursor),
      mutex_(mutex),
      progressBar_(progressBar) {
    Start();
}

TCheckerThread::~TCheckerThread() {
    StopThread();
}

void TCheckerThread::ShowCheckProgress() {
    showPending_ = false;
    if (progressBar_) progressBar_->SetPosition(taken_);
}

void TCheckerThread::Execute() {
    const std::string& folder = options_.folder;
    for (;;) {
        if (options_.stop && *options_.stop) return;
        int32_t i;
        {
            std::lock_guard lock(mutex_);
            i = cursor_;
            taken_ = i;
            if (entries_[i].size != -1) ++cursor_;
            // A call still waiting will show the newest position anyway: one
            // call per entry woke the UI thread 20,000 times for small files.
            if (!showPending_.exchange(true)) Queue([this] { ShowCheckProgress(); });
        }
        File& entry = entries_[i];
        if (entry.size == -1) return;
        const std::string full = folder + FixPath(entry.path);
        // A full check follows a run that did not end well; a temporary that a
        // killed run left goes now (normal checks skip the extra call).
        if (options_.fullMode) RemoveFile(PathFromUtf8(PartialName(full)));
        FileStatus status;
        if (!StatusOf(PathFromUtf8(full), status, true) ||
            status.kind == FileStatus::Kind::Folder) {
            continue;
        }
        if (!entry.once && (options_.fullMode || entry.critical)) {
            Synchronize([this] { ShowCheckProgress(); });
            Digest digest{};
            if (!HashFile(entry.path, digest, folder, options_.stop) || digest != entry.hash) {
                continue;
            }
        }
        entry.size = -1;
    }
}

int64_t VerifyFiles(std::vector<File>& entries, const VerifyOptions& options) {
    // Critical entries first, so that their hashing starts at once.
    size_t k = 0;
    while (k < entries.size() && entries[k].critical) ++k;
    for (size_t p = k + 1; p < entries.size(); ++p) {
        if (entries[p].critical) std::swap(entries[k++], entries[p]);
    }
    // Full checks hash largest first: a big file handed out last would leave the
    // other workers idle while one hashes it. The list's order is restored
    // afterwards, and nothing moves across a size of -1 (it stops the workers).
    std::vector<size_t> order;  // original positions, from entry k on
    if (options.fullMode) {
        size_t stop = k;
        while (stop < entries.size() && entries[stop].size != -1) ++stop;
        order.resize(stop - k);
        std::iota(order.begin(), order.end(), k);
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return entries[a].size > entries[b].size; });
        std::vector<File> sorted;
        sorted.reserve(order.size());
        for (size_t i : order) sorted.push_back(std::move(entries[i]));
        std::move(sorted.begin(), sorted.end(), entries.begin() + static_cast<std::ptrdiff_t>(k));
    }

    std::mutex mutex;
    int32_t cursor = 0;
    entries.push_back(File::EndMarker());

    std::vector<std::unique_ptr<TCheckerThread>> workers;
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned w = 0; w < processors; ++w) {
        workers.push_back(
            std::make_unique<TCheckerThread>(options.progressBar, mutex, cursor, entries, options));
    }
    while (!workers.empty()) {
        workers.back()->WaitFor();
        workers.pop_back();
    }
    if (!order.empty()) {
        const auto first = entries.begin() + static_cast<std::ptrdiff_t>(k);
        std::vector<File> sorted(
            std::make_move_iterator(first),
            std::make_move_iterator(first + static_cast<std::ptrdiff_t>(order.size())));
        for (size_t j = 0; j < order.size(); ++j) entries[order[j]] = std::move(sorted[j]);
    }

    int64_t planned = 0;
    std::erase_if(entries, [](const File& f) { return f.size == -1; });
    for (const File& f : entries) {
        // Sizes come from the server; a sum past 64 bits stays at the largest value.
        if (__builtin_add_overflow(planned, f.size, &planned)) {
            planned = f.size < 0 ? INT64_MIN : INT64_MAX;
        }
    }
    if (!entries.empty()) entries.push_back(File::EndMarker());
    return planned;
}

}  // namespace korv
