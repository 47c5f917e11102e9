#include <optional>

#include "Units/Misc.h"
#include "platform/CommandLine.h"
#include "platform/Exception.h"
#include "platform/win32/ShellLink.h"

namespace korv {

void CreateDesktopIcon(const UnicodeString& target, const UnicodeString& linkName,
                       const UnicodeString& workDir, const UnicodeString& description,
                       const std::filesystem::path& desktop,
                       const std::vector<std::string>& arguments) {
    // The name comes from the settings block and becomes a file name: nothing
    // in it may lead out of the desktop folder.
    if (!IsSafeLinkName(linkName)) return;
    const UnicodeString file = linkName + u".lnk";
    const win32::ShellLinkFields fields{target, workDir, description,
                                        target, 0,       Utf8ToUtf16(BuildCommandLine(arguments))};
    switch (win32::WriteShellLink(desktop / std::wstring(file.begin(), file.end()), fields)) {
        case win32::LinkWrite::NoLinkObject:
            throw Exception("The shell's link object could not be created");
        case win32::LinkWrite::IconRejected:
            KORV_ASSERT(false, "Assertion failure", "Units\\Misc");
            break;
        case win32::LinkWrite::Written:
        case win32::LinkWrite::NotSaved:
            break;
    }
}

void CreateDesktopIcon(UnicodeString Target, UnicodeString LinkName, UnicodeString WorkDir,
                       UnicodeString Description, const std::vector<std::string>& Arguments) {
    if (!IsSafeLinkName(LinkName)) return;
    // No desktop folder: no shortcut, as with a link that cannot be saved.
    const std::optional<std::filesystem::path> desktop = win32::DesktopFolder();
    if (!desktop) return;
    CreateDesktopIcon(Target, LinkName, WorkDir, Description, *desktop, Arguments);
}

}  // namespace korv
