/*
 * Pure functions with no shared state: TransientStatus and TransientFailure decide what is
 * retried, Backoff gives an exponential wait with full jitter, and RetryAfter reads a server's
 * Retry-After as seconds or as one of three HTTP date forms. The date path splits words, maps
 * month names, checks the time of day and counts days since 1970. RetryWait chooses the server's
 * wait when there is one, else the backoff.
 */
#include "RetryPolicy.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "Units/Curl.h"

namespace korv {

namespace {

bool Digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A whole number of at most 9 digits; -1 otherwise.
int64_t Number(std::string_view text) {
    // Nine digits at most keeps n under a billion, so the loop cannot overflow.
    if (!Digits(text) || text.size() > 9) return -1;
    int64_t n = 0;
    for (char c : text) n = n * 10 + (c - '0');
    return n;
}

// Case-sensitive; 1 to 12, or 0 for an unknown name.
int Month(std::string_view name) {
    static constexpr std::array<std::string_view, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (size_t i = 0; i < kMonths.size(); ++i) {
        if (kMonths[i] == name) return static_cast<int>(i) + 1;
    }
    return 0;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
    // January and February count as months of the previous year, so a leap day falls at the end of
    // the counted year. For 1970-01-01: y 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 *
    // 146097 + 135080 - 719468 = 0.
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ' ') ++at;
        // find gives npos after the last word; min clamps it to the end.
        const size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

// "08:49:37" as seconds of the day; -1 otherwise.
int64_t TimeOfDay(std::string_view text) {
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return -1;
    const int64_t h = Number(text.substr(0, 2)), m = Number(text.substr(3, 2)),
                  s = Number(text.substr(6, 2));
    // A second of 60 admits a leap second.
    if (h < 0 || m < 0 || s < 0 || h > 23 || m > 59 || s > 60) return -1;
    return h * 3600 + m * 60 + s;
}

// The three forms HTTP dates take: "Sun, 06 Nov 1994 08:49:37 GMT",
// "Sunday, 06-Nov-94 08:49:37 GMT" and "Sun Nov  6 08:49:37 1994". Seconds
// since 1970; nothing for anything else.
std::optional<int64_t> HttpDate(std::string_view text) {
    const std::vector<std::string_view> w = Words(text);
    int64_t day = -1, year = -1, time = -1;
    int month = 0;
    // The leading weekday word is not checked.
    if (w.size() == 6 && w[5] == "GMT") {
        day = Number(w[1]);
        month = Month(w[2]);
        year = w[3].size() == 4 ? Number(w[3]) : -1;
        time = TimeOfDay(w[4]);
    } else if (w.size() == 4 && w[3] == "GMT" && w[1].size() == 9 && w[1][2] == '-' &&
               w[1][6] == '-') {
        day = Number(w[1].substr(0, 2));
        month = Month(w[1].substr(3, 3));
        year = Number(w[1].substr(7, 2));
        // Two-digit years: the nearer century, as a recipient reads them.
        if (year >= 0) year += year < 70 ? 2000 : 1900;
        time = TimeOfDay(w[2]);
    } else if (w.size() == 5) {
        month = Month(w[1]);
        day = Number(w[2]);
        time = TimeOfDay(w[3]);
        year = w[4].size() == 4 ? Number(w[4]) : -1;
    }
    // Days are not checked against their month's length, and dates before 1970 are refused.
    if (day < 1 || day > 31 || month == 0 || year < 1970 || time < 0) return std::nullopt;
    return DaysFromCivil(year, month, static_cast<int>(day)) * 86400 + time;
}

}  // namespace

bool TransientStatus(long status) {
    switch (status) {
        case 408:
        case 429:
        case 500:
        case 502:
        case 503:
        case 504:
            return true;
        default:
            return false;
    }
}

bool TransientFailure(const Failure& failure) {
    switch (failure.kind) {
        case FailureKind::Connection:
        case FailureKind::TimedOut:
        case FailureKind::Transfer:
            // Transient when either the transfer code or the HTTP status is.
            return TransientTransferCode(failure.code) || TransientStatus(failure.httpStatus);
        default:
            return false;
    }
}

Milliseconds Backoff(int retry, double unit) {
    Milliseconds ceiling = kBackoffCap;
    // 1000 ms doubled reaches 64000 by retry 6, so from there on the cap of 60000 applies. The
    // bound on the shift avoids overflow, and negative retries get the cap. Retry 2 with unit 0.5
    // gives 4000 * 0.5 = 2000 ms.
    if (retry >= 0 && retry < 16)
        ceiling = std::min(kBackoffCap, kBackoffBase * (int64_t{1} << retry));
    unit = std::clamp(unit, 0.0, 1.0);
    return Milliseconds(static_cast<int64_t>(static_cast<double>(ceiling.count()) * unit));
}

std::optional<Milliseconds> RetryAfter(std::string_view value,
                                       std::chrono::system_clock::time_point now) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    int64_t seconds = -1;
    if (Digits(value)) {
        // A number past any cap is the cap.
        seconds = value.size() > 9 ? kBackoffCap.count() / 1000 : Number(value);
    } else if (const std::optional<int64_t> at = HttpDate(value)) {
        const int64_t nowSeconds =
            std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
        // A date already past gives no wait.
        seconds = std::max<int64_t>(0, *at - nowSeconds);
    } else {
        return std::nullopt;
    }
    // Bounding seconds to a day keeps the multiplication small before the cap applies, so the
    // result is at most 60000 ms.
    return std::min(kBackoffCap, Milliseconds(std::min<int64_t>(seconds, 86400) * 1000));
}

Milliseconds RetryWait(int retry, double unit, std::optional<Milliseconds> retryAfter) {
    // The server's value is capped again here, since a caller may pass any value.
    return retryAfter ? std::min(*retryAfter, kBackoffCap) : Backoff(retry, unit);
}

}  // namespace korv
