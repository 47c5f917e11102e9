/*
 * Writes update.bat into the swap's folder and starts it detached, its names passed in the
 * environment rather than in its ASCII text.
 */
#include "UpdateScript.h"
#include "platform/FileSystem.h"
#include "platform/Process.h"
#include "platform/WindowsText.h"

namespace korv {

const std::string_view kUpdateScriptName = "update.bat";

bool StartUpdateScript(const SelfSwap& swap) {
    const auto script = InFolder(swap.folder, Utf8ToUtf16(kUpdateScriptName));
    SaveBytes(script, BuildUpdateBat(swap.pid, swap.asNewCopy));
    ScriptEnvironment names = {{"KORV_TARGET", PathToUtf8(swap.target)}};
    if (swap.asNewCopy) {
        // The downloaded copy lies beside the target, named target plus ".new".
        names.emplace_back("KORV_NEW", PathToUtf8(swap.target) + ".new");
    } else {
        names.emplace_back("KORV_OLD", PathToUtf8(swap.oldExecutable));
    }
    return RunScriptDetached(script, names);
}

}  // namespace korv
