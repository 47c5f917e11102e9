#pragma once
// The packsmith commands. Each takes the arguments after its own name, prints its
// usage for "--help", and returns the process exit code (see Cli.h: 0 success,
// 1 failure, 2 wrong arguments). A new command is one declaration here and one
// line in the table in main.cpp.

#include <string>
#include <vector>

namespace packsmith {

// packsmith publish CLIENT_DIR SERVER_DIR [options] (Publish.cpp)
int RunPublish(const std::vector<std::string>& args);

// packsmith update --server URL --dir CLIENT_DIR [options] (Update.cpp)
int RunUpdate(const std::vector<std::string>& args);

// packsmith configure LAUNCHER --address URL --game-exe PATH [options] (Configure.cpp)
int RunConfigure(const std::vector<std::string>& args);

// packsmith show LAUNCHER (Configure.cpp)
int RunShow(const std::vector<std::string>& args);

// packsmith pack OUT ID=FILE... [--allow-duplicates] (Pack.cpp)
int RunPack(const std::vector<std::string>& args);

// packsmith skin LAUNCHER (--pack FILE | --dir SKIN_DIR | ID=FILE...) (Skin.cpp)
int RunSkin(const std::vector<std::string>& args);

}  // namespace packsmith
