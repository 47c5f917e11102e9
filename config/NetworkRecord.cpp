/*
 * Writes and reads the network record's text. EncodeNetworkRecord first asks NetworkPolicyProblem
 * whether the policy can be stored, then emits the tag line and one key=value line for each field
 * not at its default. DecodeNetworkRecord converts from UTF-16 and splits the text into lines. It
 * sorts the tag's version into the default policy, malformed or version 1, then parses each key
 * with WholeNumber, IsMirrorAddress and ParseRate. Every rule break goes through Malformed, which
 * throws NetworkRecordError quoting the offending line.
 */
#include "config/NetworkRecord.h"

#include <optional>
#include <vector>

namespace korv {

namespace {

constexpr std::string_view kTag = "korvessa-network ";
constexpr long kVersion = 1;

// A whole number of plain digits up to max; nullopt for anything else.
std::optional<long> WholeNumber(std::string_view text, long max) {
    // Allowing at most nine digits keeps n below 10^9, so the accumulation cannot overflow a long
    // before it is compared with max.
    if (text.empty() || text.size() > 9) return std::nullopt;
    long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n > max) return std::nullopt;
    return n;
}

// Splits on every "\n" and keeps empty pieces: "a\nb\n" gives "a", "b" and "". A trailing line
// feed therefore yields an empty line, which the decoder refuses as not key=value.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    for (;;) {
        const size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) return lines;
        text.remove_prefix(end + 1);
    }
}

[[noreturn]] void Malformed(std::string_view line, const std::string& why) {
    throw NetworkRecordError("the network record's line '" + std::string(line) + "' " + why);
}

}  // namespace

bool IsMirrorAddress(std::string_view address) {
    // Only the first eight characters are lowered, which is enough to compare the scheme without
    // regard to case; the address itself is checked as given.
    std::string lower(address.substr(0, 8));
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    size_t scheme = 0;
    if (lower.starts_with("https://")) {
        scheme = 8;
    } else if (lower.starts_with("http://")) {
        scheme = 7;
    } else {
        return false;
    }
    // Printable ASCII only: what follows is appended to it and handed to curl.
    for (char c : address) {
        if (c <= ' ' || c > '~') return false;
    }
    return address.size() > scheme && address[scheme] != '/' && address.back() == '/';
}

std::string NetworkPolicyProblem(const NetworkPolicy& policy) {
    if (policy.retries < 0 || policy.retries > kMaxRetries) {
        return "retries must be from 0 to " + std::to_string(kMaxRetries) + ", not " +
               std::to_string(policy.retries);
    }
    for (const std::string& mirror : policy.mirrors) {
        if (!IsMirrorAddress(mirror)) {
            return "a mirror must be an http:// or https:// address ending with \"/\", not '" +
                   mirror + "'";
        }
    }
    // The record stores the formatted text, so a rate counts as storable only when formatting it
    // and parsing that text give the same number back; zero is the default and is never written.
    if (policy.limitRate < 0 ||
        (policy.limitRate > 0 && ParseRate(FormatRate(policy.limitRate)) != policy.limitRate)) {
        return "the speed limit " + std::to_string(policy.limitRate) + " B/s cannot be stored";
    }
    return {};
}

UnicodeString EncodeNetworkRecord(const NetworkPolicy& policy) {
    if (const std::string problem = NetworkPolicyProblem(policy); !problem.empty()) {
        throw NetworkRecordError(problem);
    }
    // Fields at their defaults (retries 0, no mirrors, rate 0, noBatch false) produce no line, so
    // a default policy encodes to the tag line alone.
    std::string text = std::string(kTag) + std::to_string(kVersion);
    if (policy.retries != 0) text += "\nretries=" + std::to_string(policy.retries);
    for (const std::string& mirror : policy.mirrors) text += "\nmirror=" + mirror;
    if (policy.limitRate != 0) text += "\nlimit-rate=" + FormatRate(policy.limitRate);
    if (policy.noBatch) text += "\nno-batch=1";
    return Utf8ToUtf16(text);
}

NetworkPolicy DecodeNetworkRecord(std::u16string_view record) {
    const std::string text = Utf16ToUtf8(record);
    // A seventh record without the tag reads as the default policy, not as an error.
    if (!std::string_view(text).starts_with(kTag)) return {};
    const std::vector<std::string_view> lines = Lines(text);
    const std::string_view version = lines.front().substr(kTag.size());
    if (version.empty() || version.find_first_not_of("0123456789") != std::string_view::npos) {
        Malformed(lines.front(), "does not end with a version number");
    }
    // A newer launcher's record: this one does not know what it asks for.
    if (const auto v = WholeNumber(version, 999'999'999); !v || *v > kVersion) return {};
    if (version != "1") Malformed(lines.front(), "names no version this launcher knows");

    NetworkPolicy policy;
    bool seenRetries = false, seenRate = false, seenNoBatch = false;
    // Guards the keys that may appear only once; mirror does not use it, so it may repeat and its
    // lines keep their order.
    const auto once = [](bool& seen, std::string_view line) {
        if (seen) Malformed(line, "repeats a key that may appear once");
        seen = true;
    };
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) Malformed(line, "is not key=value");
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        if (key == "retries") {
            once(seenRetries, line);
            const auto n = WholeNumber(value, kMaxRetries);
            if (!n)
                Malformed(line, "needs a whole number from 0 to " + std::to_string(kMaxRetries));
            policy.retries = static_cast<int>(*n);
        } else if (key == "mirror") {
            if (!IsMirrorAddress(value)) {
                Malformed(line, "needs an http:// or https:// address ending with \"/\"");
            }
            policy.mirrors.emplace_back(value);
        } else if (key == "limit-rate") {
            once(seenRate, line);
            const auto rate = ParseRate(value);
            if (!rate) Malformed(line, "needs a rate such as 500K or 2M");
            policy.limitRate = *rate;
        } else if (key == "no-batch") {
            once(seenNoBatch, line);
            if (value != "0" && value != "1") Malformed(line, "needs 0 or 1");
            policy.noBatch = value == "1";
        } else {
            Malformed(line, "has a key this launcher does not know");
        }
    }
    return policy;
}

}  // namespace korv
