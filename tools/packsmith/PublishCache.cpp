/*
 * Reads and writes the cache file that a publish leaves in the server folder: a fixed header line,
 * then one tab-separated line per file. ReadCache turns it into a map keyed by relative path. It
 * drops each line that fails any check and reports all of them in a single warning. WriteCache
 * builds the whole text in memory from the entries and passes it to korv::AtomicReplace in one
 * call. If the first line is not exactly kCacheHeader, the whole file is ignored, so the header
 * also serves as the format version.
 */
#include "tools/packsmith/PublishCache.h"

#include <charconv>
#include <fstream>
#include <string_view>
#include <system_error>

#include "platform/File.h"
#include "platform/FileHandle.h"
#include "tools/packsmith/Publish.h"

namespace fs = std::filesystem;

namespace packsmith {
namespace {

constexpr char kCacheHeader[] = "# packsmith cache 1";

}  // namespace

std::map<std::string, CacheEntry> ReadCache(const fs::path& path, Warnings& warnings) {
    std::map<std::string, CacheEntry> cache;
    std::ifstream in(path, std::ios::binary);
    // A cache that is missing or cannot be opened gives an empty map with no warning, so every
    // file is compressed again.
    if (!in) return cache;
    std::string line;
    if (!std::getline(in, line) || line != kCacheHeader) {
        warnings.Say("ignoring '" + korv::PathToUtf8(path) + "': not a cache this packsmith wrote");
        return cache;
    }
    size_t bad = 0;
    while (std::getline(in, line)) {
        std::vector<std::string_view> fields;
        std::string_view rest = line;
        // Cuts at every tab, so a trailing tab gives an empty last field and an empty line gives
        // one empty field; both then fail the count of five below.
        for (;;) {
            const size_t tab = rest.find('\t');
            fields.push_back(rest.substr(0, tab));
            if (tab == std::string_view::npos) break;
            rest.remove_prefix(tab + 1);
        }
        CacheEntry e;
        // Parses into the field's own type (uint64_t or int64_t) and accepts only when the whole
        // field is used: "12x", "", " 12" and values that overflow the type all fail.
        const auto number = [](std::string_view text, auto& value) {
            const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
            return r.ec == std::errc() && r.ptr == text.data() + text.size();
        };
        // The digest must be exactly 32 lowercase hexadecimal digits, so an uppercase MD5 rejects
        // the line. The numbers already written into e for a rejected line are thrown away with
        // it.
        const bool ok = fields.size() == 5 && !UnpublishableReason(fields[0]) &&
                        number(fields[1], e.size) && number(fields[2], e.mtimeNs) &&
                        fields[3].size() == 32 &&
                        fields[3].find_first_not_of("0123456789abcdef") == std::string::npos &&
                        number(fields[4], e.bz2Size);
        if (!ok) {
            ++bad;
            continue;
        }
        e.md5 = std::string(fields[3]);
        // When a path appears twice, the later line replaces the earlier one.
        cache[std::string(fields[0])] = std::move(e);
    }
    if (bad > 0) {
        warnings.Say("ignoring " + std::to_string(bad) + " unreadable line(s) in '" +
                     korv::PathToUtf8(path) + "'");
    }
    return cache;
}

void WriteCache(const fs::path& path, const std::vector<const Entry*>& entries) {
    // After the header, one line per file: path, size, mtime in ns, MD5, .bz2 size,
    // separated by tabs (published names hold no control characters).
    std::string text = std::string(kCacheHeader) + "\n";
    for (const Entry* e : entries) {
        text += e->rel + "\t" + std::to_string(e->size) + "\t" + std::to_string(e->mtimeNs) + "\t" +
                e->md5 + "\t" + std::to_string(e->bz2Size) + "\n";
    }
    korv::AtomicReplace(path, text);
}

}  // namespace packsmith
