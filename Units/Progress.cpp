// Transfer progress: the texts, the manifest transfer's callbacks and the
// progress step that the decoder runs after every chunk.
#include "Progress.h"

#include <charconv>
#include <cstring>

#include "DownloaderThread.h"
#include "platform/Process.h"

namespace korv {

namespace {

// printf's "%.Nf" (same rounding) with "." whatever the locale: a Qt program
// runs under the desktop's, where printf would write "1,3 GB".
std::string Fixed(double value, int precision) {
    char buffer[400];  // the longest double, 309 digits, and more
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    return error == std::errc() ? std::string(buffer, end) : std::string();
}

}  // namespace

UnicodeString FormatAmount(int64_t received, int64_t total) {
    std::string text = received > 1'000'000'000
                           ? Fixed(static_cast<double>(received) * 1e-9, 1) + " GB of "
                           : Fixed(static_cast<double>(received) * 1e-6, 0) + " MB of ";
    text += total > 1'000'000'000 ? Fixed(static_cast<double>(total) * 1e-9, 1) + " GB"
                                  : Fixed(static_cast<double>(total) * 1e-6, 0) + " MB";
    // Nothing planned means nothing is missing: complete rather than a division by 0.
    const int64_t percent = total != 0 ? (100 * received) / total : 100;
    text += " (" + std::to_string(static_cast<uint32_t>(percent)) + "%)";
    return U(text);
}

UnicodeString FormatSpeed(double rate) {
    if (rate < 1000) return U(Fixed(rate, 0) + " B/s");
    if (rate < 1'000'000) return U(Fixed(rate * 0.001, 0) + " KB/s");
    return U(Fixed(rate * 1e-6, 1) + " MB/s");
}

std::string MegaBytes(int64_t bytes) {
    return std::to_string(bytes / 1'000'000 + (bytes % 1'000'000 > 0 ? 1 : 0)) + " MB";
}

size_t TDownloaderThread::HeaderCallback(char* data, size_t size, size_t count, void* userdata) {
    auto* job = static_cast<TDownloaderThread*>(userdata);
    const size_t n = size * count;
    try {
        const std::string_view line(data, n);
        if (line.find("Content-Length:") == std::string_view::npos) return n;
        size_t i = line.find(':') + 1;
        while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
        int64_t length = 0;
        bool digits = false;
        while (i < n && line[i] >= '0' && line[i] <= '9') {
            const int d = line[i] - '0';
            // A length past 64 bits is no length at all.
            if (length > (INT64_MAX - d) / 10) {
                digits = false;
                break;
            }
            length = length * 10 + d;
            digits = true;
            ++i;
        }
        // Without a readable number the bars keep what they had.
        if (!digits) return n;
        if (length > kMaxManifestBytes) return CurlRefuse();
        job->SetFilePosition(0);
        job->SetFileMax(length);
        job->SetTotalPosition(0);
        job->SetTotalMax(length);
        job->ApplyChannel();
        return n;
    } catch (...) {
        job->callbackFailure_ = Failure::FromException(std::current_exception());
        return CurlRefuse();
    }
}

size_t TDownloaderThread::ManifestWriteCallback(char* data, size_t size, size_t count,
                                                void* userdata) {
    auto* job = static_cast<TDownloaderThread*>(userdata);
    const size_t m = size * count;
    try {
        if (static_cast<int64_t>(job->manifestText_.size() + m) > kMaxManifestBytes) {
            return CurlRefuse();
        }
        job->manifestText_.append(data, m);
        const auto length = static_cast<int64_t>(job->manifestText_.size());
        job->SetAmount(U(Fixed(static_cast<double>(length) * 1e-6, 1) + " MB of " +
                         Fixed(static_cast<double>(job->channel_.totalMax.value) * 1e-6, 1) +
                         " MB"));
        job->SetFilePosition(length);
        job->SetTotalPosition(length);
        job->now_ = QueryPerformanceCounter();
        const double seconds = static_cast<double>(job->now_ - job->speedStart_) /
                               static_cast<double>(job->counterFrequency_);
        job->SetSpeed(FormatSpeed(static_cast<double>(length) / seconds));
        job->ApplyChannel();
        return m;
    } catch (...) {
        job->callbackFailure_ = Failure::FromException(std::current_exception());
        return CurlRefuse();
    }
}

void TDownloaderThread::StartSpeedWindow() {
    speedStart_ = QueryPerformanceCounter();
}

void TDownloaderThread::FileOpened(const File& entry, bool first) {
    if (first) ShowLabels(true);
    SetStatus(-stDownloading, entry.path);
    SetFilePosition(0);
    SetFileMax(entry.size);
    if (!first) return;  // the progress step applies the rest
    SetSpeed(UnicodeString());
    ApplyChannel();
    speedSample_ = 0;
}

void TDownloaderThread::ChunkDecoded(size_t n, uint64_t totalIn) {
    ProgressStep(n, totalIn);
}

void TDownloaderThread::ProgressStep(size_t n, uint64_t fileIn) {
    received_ += static_cast<int64_t>(n);
    SetTotalPosition(received_);
    SetFilePosition(static_cast<int64_t>(fileIn));
    SetAmount(FormatAmount(received_, plannedTotal_));
    now_ = QueryPerformanceCounter();
    if (now_ - speedStart_ > counterFrequency_) {
        const double seconds =
            static_cast<double>(now_ - speedStart_) / static_cast<double>(counterFrequency_);
        SetSpeed(FormatSpeed(static_cast<double>(received_ - speedSample_) / seconds));
        speedStart_ = now_;
        speedSample_ = received_;
    }
    // libcurl hands over 16 KiB at most, and a round trip to the UI thread for
    // each cost a tenth of the download: the bars move at 50 Hz, while a new
    // file's status is shown at once.
    if (channel_.status.changed || now_ - lastApply_ >= counterFrequency_ / 50) {
        lastApply_ = now_;
        ApplyChannel();
    }
}

}  // namespace korv
