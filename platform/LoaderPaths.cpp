/*
 * Decides whether a loader search-path variable reaches the client folder and, if one does, unsets
 * it and starts the program again. SearchListNamesFolder splits a list into entries and tests each
 * with Inside. Inside compares the entry with the folder both lexically normalized and with links
 * resolved, using Within's component-by-component prefix test. RestartWithoutFolderSearchPaths
 * checks every name in kLoaderPathVariables, unsets each one that matches, and calls execv only
 * after that.
 */
#include "LoaderPaths.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "Process.h"

namespace korv {

namespace {

namespace fs = std::filesystem;

bool Within(const fs::path& path, const fs::path& folder) {
    // Compares whole components, so "/a/bc" is not within "/a/b". A path equal to the folder
    // counts as within it.
    const auto [end, at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

// Both as written and with links resolved: either may reach the folder.
bool Inside(const fs::path& entry, const fs::path& folder) {
    // Appending "" and then taking the parent of the normalized path drops "." parts and a
    // trailing separator: "/g/./c/" becomes "/g/c".
    const fs::path plainFolder = (folder / "").lexically_normal().parent_path();
    std::error_code ec;
    const fs::path realFolder = fs::weakly_canonical(folder, ec);
    const fs::path plain = (entry / "").lexically_normal().parent_path();
    // The lexical test needs no existing file, so an entry naming a folder that does not exist yet
    // still matches.
    if (Within(plain, plainFolder) || (!ec && Within(plain, realFolder))) return true;
    const fs::path real = fs::weakly_canonical(entry, ec);
    return !ec && (Within(real, plainFolder) || Within(real, realFolder));
}

}  // namespace

bool SearchListNamesFolder(std::string_view list, const std::string& folder,
                           const std::string& workingFolder) {
    // Set but empty, the variable is ignored; an empty entry in a list is not.
    if (list.empty()) return false;
    size_t start = 0;
    for (;;) {
        // Both separators split the list: "/a;/b:" gives "/a", "/b" and a final empty entry.
        const size_t end = list.find_first_of(":;", start);
        const std::string_view item = list.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // The loader reads an empty entry as the working folder.
        const fs::path entry = fs::path(workingFolder) / fs::path(item);
        if (Inside(entry, fs::path(folder))) return true;
        if (end == std::string_view::npos) return false;
        start = end + 1;
    }
}

void RestartWithoutFolderSearchPaths(const std::string& folder, char** argv) {
    std::error_code ec;
    const std::string working = fs::current_path(ec).string();
    bool removed = false;
    for (std::string_view name : kLoaderPathVariables) {
        const std::string variable(name);
        const char* value = std::getenv(variable.c_str());
        // An unset variable gives null, and an empty value gives false, so neither of them is
        // unset.
        if (value && SearchListNamesFolder(value, folder, working)) {
            ::unsetenv(variable.c_str());
            removed = true;
        }
    }
    // Without a removal there is no exec. The restarted process finds no variable naming the
    // folder, so it does not loop.
    if (!removed) return;
    const std::string self = ExecutablePath().native();
    ::execv(self.c_str(), argv);
    // execv returns only on failure. The variables stay unset for the game this process starts.
    std::perror(self.c_str());
}

}  // namespace korv
