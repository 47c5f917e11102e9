#pragma once
// The stand-in launcher (selfupdate_probe) in a client folder of its own, and
// the waits for what the update script it leaves does on its own.

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace korv::test {

// Starts dir/name by its absolute path with the address, from workingFolder
// (default: its own folder), its output into dir/probe.log, and waits for it to
// end; returns its exit code (-1 when it did not exit normally). env entries
// ("NAME=value") replace the inherited ones of the same name.
int RunProbe(const TempDir& dir, const std::string& name, const std::string& address,
             const std::string& workingFolder = {}, const std::vector<std::string>& env = {});

// Polls for up to ten seconds until dir/name exists (present) or not.
bool WaitUntil(const TempDir& dir, const std::string& name, bool present);
bool WaitForFile(const TempDir& dir, const std::string& name);
bool WaitForRemoval(const TempDir& dir, const std::string& name);

// A missing file reads as "<missing>": every case of a table runs to its end.
std::string ContentOf(const TempDir& dir, const std::string& name);

bool IsExecutable(const std::string& path);

// A copy of the stand-in launcher as dir/name; returns its bytes.
std::string InstallProbe(const TempDir& dir, const std::string& name);

// A process id that no process has any more.
pid_t EndedProcess();

}  // namespace korv::test
