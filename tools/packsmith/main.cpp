// packsmith: the operator's tool for a Korvessa update server. This file only
// holds the command table; each command lives in its own unit.
#include <string>
#include <vector>

#include "platform/Program.h"
#include "tools/packsmith/Cli.h"
#include "tools/packsmith/Commands.h"

namespace {

// Add a command here (and its declaration in Commands.h).
constexpr packsmith::Command kCommands[] = {
    {"publish", packsmith::RunPublish,
     "compress a client folder into an update server folder with files.xml"},
    {"update", packsmith::RunUpdate,
     "bring a client folder up to date from an update server, as the launcher does"},
    {"configure", packsmith::RunConfigure,
     "write the update server address and game settings into a launcher binary"},
    {"pack", packsmith::RunPack, "write an image pack (the skin's images) from PNG files"},
    {"skin", packsmith::RunSkin,
     "write an image pack or a whole skin folder into a launcher binary"},
    {"show", packsmith::RunShow,
     "list a launcher binary's resources, decode its settings and describe its skin"},
};

int RunPacksmith(const std::vector<std::string>& args) {
    return packsmith::Dispatch(args, kCommands);
}

}  // namespace

KORV_PROGRAM_MAIN(RunPacksmith)
