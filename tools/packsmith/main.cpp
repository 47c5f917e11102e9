// packsmith: the operator's tool for a Korvessa update server. This file only
// holds the command table; each command lives in its own unit.
#include <string>
#include <vector>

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
    {"show", packsmith::RunShow, "list a launcher binary's resources and decode its settings"},
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return packsmith::Dispatch(args, kCommands);
}
