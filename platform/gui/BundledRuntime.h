#pragma once
// Qt's plugins for the bundle's launcher, which carries Qt's configuration
// inside (":/qt/etc/qt.conf") and finds them in the runtime folder.

#include <string>

namespace korv::gui {

// The self-update from an earlier bundle starts the new launcher before its
// runtime folder has arrived: until then it takes the earlier layout's plugins.
// Does nothing for a launcher without Qt's configuration inside. Call before
// the application object exists; folder is the client folder, ending with "/".
void UseEarlierBundlePluginsUntilUpdated(const std::string& folder);

}  // namespace korv::gui
