#pragma once
// Where the bundled launcher's runtime lies in a client folder, and where Qt
// looks for code and configuration beside the executable. The engine keeps
// these places for the release; the launcher's start-up reads them.

#include <array>
#include <string_view>

namespace korv {

// The bundle's libraries, plugins and licences; the launcher's run path names it.
inline constexpr std::string_view kRuntimeFolder = "launcher-runtime";
// The runtime folder of earlier bundles, still on the new launcher's run path
// until an update has put the runtime folder in place.
inline constexpr std::string_view kOldRuntimeFolder = "lib";
// Qt's plugins, below the runtime folder.
inline constexpr std::string_view kRuntimePlugins = "launcher-runtime/plugins";
inline constexpr std::string_view kOldRuntimePlugins = "lib/plugins";

// The plugin kinds Qt 6 looks for in each plugin folder, the executable's own
// folder included.
inline constexpr std::array<std::string_view, 11> kPluginFolders = {"platforms",
                                                                    "platformthemes",
                                                                    "platforminputcontexts",
                                                                    "imageformats",
                                                                    "iconengines",
                                                                    "styles",
                                                                    "xcbglintegrations",
                                                                    "egldeviceintegrations",
                                                                    "generic",
                                                                    "tls",
                                                                    "networkinformation"};

// Qt reads the first of these it finds beside the executable.
inline constexpr std::array<std::string_view, 2> kQtConfigs = {"qt.conf", "qt6.conf"};

}  // namespace korv
