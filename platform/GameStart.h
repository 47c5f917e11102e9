#pragma once
// Starting the game: the program a path names, without a shell, in the
// launcher's working folder and environment.

#include <string>

namespace korv {

// True when path is the running executable or a library loaded into this
// process (the launcher never starts itself).
bool IsLoadedModule(const std::string& path);

// Starts the game at path, detached from the launcher. POSIX: in a session of
// its own; the manifest carries no file modes, so a game file without its run
// bit gets it first (for whoever may read it), and a Windows program (".exe",
// any letter case) starts through "wine" from the PATH, as Linux players run
// such games. Windows: CreateProcessW of the path itself, its quoted path as
// the command line. False with a reason for the player ("No such file or
// directory", "Wine is not installed") when it cannot be started.
bool StartGame(const std::string& path, std::string& reason);

}  // namespace korv
