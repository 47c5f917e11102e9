/*
 * Gives the bundle tests three views of shared libraries: the paths a live process has mapped
 * (from /proc), the name-to-path resolution ldd reports for a file, and regex rules loaded from
 * packaging/system-libraries.txt that decide which names count as system libraries. Each reader
 * throws std::runtime_error when its source cannot be read or run.
 */
#include "tests/packaging/Libraries.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/Subprocess.h"

namespace korv::test {

std::set<std::string> MappedLibraries(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    if (!maps) throw std::runtime_error("cannot read the maps of " + std::to_string(pid));
    std::set<std::string> paths;
    for (std::string line; std::getline(maps, line);) {
        // In a maps line the path is the last field and the only part that starts with '/', so the
        // text from the first slash is the path; anonymous mappings have none and are skipped.
        const size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        // The set removes duplicates, since one library is mapped several times, once per segment;
        // any path containing ".so" counts, including versioned names like "libfoo.so.6".
        if (path.find(".so") != std::string::npos) paths.insert(path);
    }
    return paths;
}

std::map<std::string, std::string> Ldd(const std::string& file) {
    const ProcessResult ldd = RunProcess({"ldd", file});
    if (ldd.exitCode != 0) throw std::runtime_error("ldd " + file + ": " + ldd.err);
    // "\tlibQt6Core.so.6 => /path/libQt6Core.so.6 (0x...)" or "... => not found"
    static const std::regex kLine(R"(^\s*(\S+) => (not found|\S+))");
    std::map<std::string, std::string> resolved;
    std::istringstream lines(ldd.out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        // Lines without "=>", such as the vdso or the loader's own line, do not match and are left
        // out; if a name repeats, the last line wins.
        if (std::regex_search(line, m, kLine)) resolved[m[1]] = m[2];
    }
    return resolved;
}

std::vector<std::regex> SystemLibraryRules() {
    std::ifstream in(std::string(KORV_SOURCE_DIR) + "/packaging/system-libraries.txt");
    if (!in) throw std::runtime_error("cannot read packaging/system-libraries.txt");
    std::vector<std::regex> rules;
    for (std::string line; std::getline(in, line);) {
        // Blank lines and lines starting with '#' are skipped; every other line is compiled as an
        // ECMAScript regex, so a bad pattern throws std::regex_error here.
        if (!line.empty() && line[0] != '#') rules.emplace_back(line);
    }
    return rules;
}

bool IsSystemLibrary(const std::string& name, const std::vector<std::regex>& rules) {
    for (const std::regex& rule : rules) {
        // regex_search matches anywhere in the name, so an unanchored rule such as "libc" would
        // also accept "libcurl.so.4".
        if (std::regex_search(name, rule)) return true;
    }
    return false;
}

}  // namespace korv::test
