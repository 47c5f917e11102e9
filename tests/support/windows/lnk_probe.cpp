// Prints a shell link file's fields as the shell's link object reads them, one
// "field=value" line each in UTF-8: target, workdir, description, icon,
// iconindex, arguments. Exit code 1 when the file does not load as a link.
// Tests run it under Wine to check the launcher's desktop shortcut.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Console.h"
#include "platform/FileHandle.h"
#include "platform/Program.h"
#include "platform/win32/ShellLink.h"

namespace {

int Probe(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        korv::WriteText(stderr, "usage: lnk_probe FILE.lnk\n");
        return 2;
    }
    const auto fields = korv::win32::ReadShellLink(korv::PathFromUtf8(args[0]));
    if (!fields) {
        korv::WriteText(stderr, "lnk_probe: not a shell link: " + args[0] + "\n");
        return 1;
    }
    std::string out;
    const auto line = [&](const char* name, const std::string& value) {
        out += std::string(name) + "=" + value + "\n";
    };
    line("target", korv::Utf16ToUtf8(fields->target));
    line("workdir", korv::Utf16ToUtf8(fields->workingFolder));
    line("description", korv::Utf16ToUtf8(fields->description));
    line("icon", korv::Utf16ToUtf8(fields->iconPath));
    line("iconindex", std::to_string(fields->iconIndex));
    line("arguments", korv::Utf16ToUtf8(fields->arguments));
    korv::WriteText(stdout, out);
    std::fflush(stdout);
    return 0;
}

}  // namespace

KORV_PROGRAM_MAIN(Probe)
