// Stands in for the game the launcher starts: notes where it was started from
// and with what, in game-started.txt beside itself, and ends. The launcher's
// tests under Wine read the note.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/FileHandle.h"
#include "platform/Process.h"
#include "platform/Program.h"

namespace {

int GameMain(const std::vector<std::string>& args) {
    using namespace korv;
    std::string note = "folder=" + PathToUtf8(std::filesystem::current_path()) + "\n";
    for (const std::string& arg : args) note += "arg=" + arg + "\n";
    // Written aside and renamed, so a reader never sees half a note.
    const std::filesystem::path mark = ExecutableFolder() / "game-started.txt";
    std::filesystem::path part = mark;
    part += ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << note;
        if (!out.flush()) return 1;
    }
    std::error_code error;
    std::filesystem::rename(part, mark, error);
    return error ? 1 : 0;
}

}  // namespace

KORV_PROGRAM_MAIN(GameMain)
