#pragma once
// The launcher's own runtime inside a client folder. The bundle keeps its
// libraries, Qt's plugins and licences in one folder; the dynamic loader and Qt
// load code from there, and Qt also looks for plugins in folders at the top of
// the client folder. What lies in those places runs inside the launcher, so the
// release alone decides it: the manifest's files there are hashed on every run,
// every other file there goes after a successful job, and the few paths that Qt
// or the self-update read at the top cannot be named by the manifest at all.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Units/Failure.h"
#include "Units/Manifest.h"
#include "platform/RuntimeLayout.h"

namespace korv {

// Why the manifest may not name path (empty when it may): Qt's configuration
// at the top, anything in a folder Qt loads plugins from, the update script,
// launcherName (the running launcher; empty for none) other than through the
// "self" entry, or anything in keptFolder (where interrupted downloads are
// kept; empty for none). Compared without regard to ASCII case, as a client
// folder on a case-insensitive file system would.
std::string ReservedPathReason(std::u16string_view path, std::u16string_view launcherName,
                               std::u16string_view keptFolder = {});
// The same as a job's failure cause, naming the path.
std::string RefusedManifestPath(std::u16string_view path, std::u16string_view launcherName,
                                std::u16string_view keptFolder = {});

// True for a path in the runtime folder or in a top-level plugin folder.
bool IsRuntimePath(std::u16string_view path);

// Runtime entries are hashed on every run, whatever the manifest says.
void MarkRuntimeEntries(std::vector<File>& entries);

// What the manifest lists in the runtime folders (the earlier layout's
// included), as file-system paths relative to the client folder ("/" between
// folders).
struct RuntimeListing {
    std::set<std::string> files;
    bool runtimeListed = false;  // at least one file in the runtime folder

    void Add(std::u16string_view path);
};

// Removes from the client folder (absolute, ending with "/") every file in the
// runtime folder and the plugin folders that listing does not hold, and the
// folders left empty. Once the runtime folder is listed, the earlier layout's
// unlisted files go as well: those in the old runtime folder and the top's
// qt.conf and qt6.conf. Links are removed, never followed; a runtime folder
// that is itself a link is left alone. Nothing when all went, else the first
// file that could not.
StageResult RemoveUnlistedRuntimeFiles(const std::string& folder, const RuntimeListing& listing);

}  // namespace korv
