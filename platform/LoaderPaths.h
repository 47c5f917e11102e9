#pragma once
// The search paths that the dynamic loader and Qt read from the environment
// before the program has a say. One that names the client folder would load
// whatever a manifest put there, so the launcher starts again without it.

#include <string>
#include <string_view>

namespace korv {

// The variables read before main or by Qt's plugin loader.
inline constexpr std::string_view kLoaderPathVariables[] = {"LD_LIBRARY_PATH", "QT_PLUGIN_PATH"};

// True when a search list (":" or ";" between folders, as the loader splits
// it) names folder or a folder inside it; relative entries, the empty one
// included, count from workingFolder. Links are followed where they exist.
bool SearchListNamesFolder(std::string_view list, const std::string& folder,
                           const std::string& workingFolder);

// When one of the variables names folder (the client folder, absolute), removes
// it and executes the running program again with argv, once: the loader has
// read it already. Returns only when there was nothing to do or exec failed;
// either way the environment, which the game inherits, holds neither.
void RestartWithoutFolderSearchPaths(const std::string& folder, char** argv);

}  // namespace korv
