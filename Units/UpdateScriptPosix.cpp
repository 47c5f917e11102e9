/*
 * Writes update.sh into the swap's folder and starts it detached; the script's own path goes into
 * its text so that it removes itself.
 */
#include "UpdateScript.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace korv {

const std::string_view kUpdateScriptName = "update.sh";

bool StartUpdateScript(const SelfSwap& swap) {
    const auto script = InFolder(swap.folder, Utf8ToUtf16(kUpdateScriptName));
    SaveBytes(script, BuildUpdateScript(swap.oldExecutable.native(), swap.target.native(), swap.pid,
                                        swap.asNewCopy, script.native()));
    // Every name is already quoted in the script's text, so no environment is passed.
    return RunScriptDetached(script, {});
}

}  // namespace korv
