/*
 * Checks relative paths against Windows' naming rules. WindowsRefusesPath splits a path at each
 * "\" or "/" and asks PartProblem about every part in turn. FindCaseTwins folds each path to one
 * key, capitals from Capital and every separator as "\", to find two spellings of one file.
 */
#include "platform/WindowsNames.h"

#include <array>
#include <unordered_map>

namespace korv {

namespace {

bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

// Windows' own table is larger; these are the scripts whose letters have a
// simple capital in the first code block (Latin, Greek, Cyrillic).
char16_t Capital(char16_t c) {
    // Each range moves by a fixed distance, as à 0xE0 to À 0xC0 or а 0x430 to А 0x410; 0xF7 (÷)
    // and 0x3C2 (final sigma) are left out because they have no capital at that distance.
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 32);
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
    return c;
}

bool IsDeviceName(std::u16string_view part) {
    // Only the text before the first dot counts, so "con.txt" and "Nul.tar.gz" are device names; a
    // part with no dot is compared whole.
    const std::u16string_view stem = part.substr(0, part.find(u'.'));
    std::u16string upper;
    for (const char16_t c : stem) upper.push_back(Capital(c));
    static constexpr std::array<std::u16string_view, 4> kPlain = {u"CON", u"PRN", u"AUX", u"NUL"};
    for (const auto name : kPlain) {
        if (upper == name) return true;
    }
    // COM0 and LPT0 pass, because only the digits 1 to 9 count here.
    return upper.size() == 4 && (upper.starts_with(u"COM") || upper.starts_with(u"LPT")) &&
           upper[3] >= u'1' && upper[3] <= u'9';
}

std::string PartProblem(std::u16string_view part) {
    if (part.empty()) return {};
    if (IsDeviceName(part)) return "a device name";
    if (part.back() == u'.' || part.back() == u' ') return "a name ending with a dot or a space";
    for (const char16_t c : part) {
        if (c < 32 || std::u16string_view(u"<>:\"|?*").find(c) != std::u16string_view::npos) {
            return "a character Windows does not allow in names";
        }
    }
    return {};
}

bool SameSpelling(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && !(IsSeparator(a[i]) && IsSeparator(b[i]))) return false;
    }
    return true;
}

}  // namespace

std::string WindowsRefusesPath(std::u16string_view path) {
    size_t start = 0;
    // start can equal path.size(), so an empty path, or one ending with a separator, ends with an
    // empty part, which PartProblem accepts.
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !IsSeparator(path[end])) ++end;
        if (std::string problem = PartProblem(path.substr(start, end - start)); !problem.empty()) {
            return problem;
        }
        start = end + 1;
    }
    return {};
}

CaseTwins FindCaseTwins(const std::vector<std::u16string_view>& paths) {
    std::unordered_map<std::u16string, size_t> seen;
    seen.reserve(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        std::u16string key;
        key.reserve(paths[i].size());
        for (const char16_t c : paths[i]) key.push_back(IsSeparator(c) ? u'\\' : Capital(c));
        // emplace keeps the first index for a key, so the pair reported is the earliest path and
        // the first later one that folds to it; "a\b" and "a/b" spell the same path and pass.
        const auto [at, added] = seen.emplace(std::move(key), i);
        // The same path twice is one file named twice, not two files.
        if (!added && !SameSpelling(paths[at->second], paths[i])) {
            return CaseTwins{at->second, i};
        }
    }
    return {};
}

}  // namespace korv
