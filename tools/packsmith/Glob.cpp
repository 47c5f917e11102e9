#include "tools/packsmith/Glob.h"

#include <cctype>
#include <optional>

namespace packsmith {

namespace {

// The C locale's classes; bytes from 0x80 belong to none.
bool InClass(std::string_view name, unsigned char c) {
    if (c >= 0x80) return false;
    if (name == "alpha") return std::isalpha(c);
    if (name == "digit") return std::isdigit(c);
    if (name == "alnum") return std::isalnum(c);
    if (name == "upper") return std::isupper(c);
    if (name == "lower") return std::islower(c);
    if (name == "space") return std::isspace(c);
    if (name == "blank") return c == ' ' || c == '\t';
    if (name == "punct") return std::ispunct(c);
    if (name == "xdigit") return std::isxdigit(c);
    if (name == "cntrl") return std::iscntrl(c);
    if (name == "print") return std::isprint(c);
    if (name == "graph") return std::isgraph(c);
    return false;
}

// A bracket expression at glob[at] ("[" included) against c. Returns whether
// it matched and where the glob goes on, or nothing when the bracket never
// closes (then "[" is an ordinary character). An unknown class matches nothing.
struct Bracket {
    bool matched;
    size_t next;
};

std::optional<Bracket> MatchBracket(std::string_view glob, size_t at, unsigned char c) {
    size_t i = at + 1;
    bool negated = false;
    if (i < glob.size() && (glob[i] == '!' || glob[i] == '^')) {
        negated = true;
        ++i;
    }
    bool matched = false;
    bool first = true;
    bool broken = false;  // an unknown class: the whole bracket matches nothing
    while (true) {
        if (i >= glob.size()) return std::nullopt;
        unsigned char lo = static_cast<unsigned char>(glob[i]);
        if (lo == ']' && !first) break;
        first = false;
        if (lo == '[' && i + 1 < glob.size() &&
            (glob[i + 1] == ':' || glob[i + 1] == '.' || glob[i + 1] == '=')) {
            const char kind = glob[i + 1];
            const char close[] = {kind, ']', '\0'};
            const size_t end = glob.find(close, i + 2);
            if (end == std::string_view::npos) return std::nullopt;
            const std::string_view inner = glob.substr(i + 2, end - i - 2);
            if (kind == ':') {
                static constexpr std::string_view kClasses[] = {
                    "alpha", "digit", "alnum",  "upper", "lower", "space",
                    "blank", "punct", "xdigit", "cntrl", "print", "graph"};
                bool known = false;
                for (const auto k : kClasses) known = known || k == inner;
                if (!known) broken = true;
                matched = matched || InClass(inner, c);
                i = end + 2;
                continue;
            }
            // A collating symbol or an equivalence class: in the C locale, one byte.
            if (inner.size() != 1) return std::nullopt;
            lo = static_cast<unsigned char>(inner[0]);
            i = end + 2;
        } else {
            if (lo == '\\') {
                if (++i >= glob.size()) return std::nullopt;
                lo = static_cast<unsigned char>(glob[i]);
            }
            ++i;
        }
        // A range, unless the "-" is the bracket's last character.
        if (i + 1 < glob.size() && glob[i] == '-' && glob[i + 1] != ']') {
            size_t j = i + 1;
            if (glob[j] == '\\') ++j;
            if (j >= glob.size()) return std::nullopt;
            const unsigned char hi = static_cast<unsigned char>(glob[j]);
            matched = matched || (lo <= c && c <= hi);
            i = j + 1;
        } else {
            matched = matched || c == lo;
        }
    }
    if (broken) return Bracket{false, i + 1};
    return Bracket{matched != negated, i + 1};
}

}  // namespace

bool GlobMatches(std::string_view glob, std::string_view path) {
    size_t g = 0, p = 0;
    // The last "*" and where its match ended: on a mismatch it takes one byte
    // more. One star to go back to is enough, as in every fnmatch.
    std::optional<size_t> starGlob;
    size_t starPath = 0;
    while (p < path.size() || g < glob.size()) {
        if (g < glob.size()) {
            const char ch = glob[g];
            if (ch == '*') {
                starGlob = ++g;
                starPath = p;
                continue;
            }
            if (p < path.size()) {
                const auto c = static_cast<unsigned char>(path[p]);
                if (ch == '?') {
                    ++g, ++p;
                    continue;
                }
                if (ch == '[') {
                    if (const auto b = MatchBracket(glob, g, c)) {
                        if (b->matched) {
                            g = b->next, ++p;
                            continue;
                        }
                    } else if (c == '[') {
                        ++g, ++p;
                        continue;
                    }
                } else if (ch == '\\') {
                    // A trailing backslash matches nothing.
                    if (g + 1 < glob.size() && static_cast<unsigned char>(glob[g + 1]) == c) {
                        g += 2, ++p;
                        continue;
                    }
                } else if (static_cast<unsigned char>(ch) == c) {
                    ++g, ++p;
                    continue;
                }
            }
        }
        if (starGlob && starPath < path.size()) {
            g = *starGlob;
            p = ++starPath;
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace packsmith
