/*
 * Reads the shipped server samples from the source tree, rewrites chosen directives line by line
 * while keeping every other line byte for byte, and looks up the names of the effective user and
 * group so a test can put them into a sample. ReplaceDirectives makes one pass over the text. Its
 * used map both selects the keys to touch and, after the pass, proves that each key was met.
 */
#include "tests/support/SampleConfig.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

namespace korv::test {

std::string ReadSample(std::string_view name) {
    const std::string path = KORV_SOURCE_DIR "/server/" + std::string(name);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string ReplaceDirectives(std::string_view text,
                              const std::vector<std::pair<std::string, std::string>>& lines) {
    std::map<std::string, bool> used;
    // Every requested key starts unseen. Any key still false after the pass makes the call throw.
    for (const auto& [key, line] : lines) used[key] = false;
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The slice keeps its newline, so untouched lines copy back unchanged; a last line without
        // a newline ends at the text's end.
        end = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view line = text.substr(start, end - start);
        start = end;
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos || line[first] == '#' || line[first] == ';') {
            out += line;
            continue;
        }
        const size_t last = line.find_first_of(" \t=", first);
        const std::string key(line.substr(first, last - first));
        const auto found = used.find(key);
        if (found == used.end()) {
            out += line;
            continue;
        }
        // At the first match, every pair with this key is written in the given order, each with
        // the original indentation and a newline; ("Listen", "Listen 8080") turns "  Listen 80"
        // into "  Listen 8080". Later lines with the same key fall through and are dropped.
        if (!found->second) {
            for (const auto& [k, replacement] : lines) {
                if (k == key) out += std::string(line.substr(0, first)) + replacement + "\n";
            }
            found->second = true;
        }
    }
    for (const auto& [key, seen] : used) {
        if (!seen) throw std::runtime_error("the sample has no \"" + key + "\" line");
    }
    return out;
}

std::pair<std::string, std::string> CurrentUserAndGroup() {
    // The effective ids are used rather than the real ones, and getpwuid or getgrgid give null
    // when the id has no entry.
    const passwd* user = getpwuid(geteuid());
    const group* group = getgrgid(getegid());
    if (user == nullptr || group == nullptr) {
        throw std::runtime_error("this process's user or group has no name");
    }
    return {user->pw_name, group->gr_name};
}

}  // namespace korv::test
