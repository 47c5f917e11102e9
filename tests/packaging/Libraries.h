#pragma once
// Where a program's shared libraries come from: as the dynamic loader would
// resolve them (ldd) and as a running process has them mapped.

#include <sys/types.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace korv::test {

// The shared objects PID has mapped, by path (from /proc/PID/maps).
std::set<std::string> MappedLibraries(pid_t pid);

// ldd FILE: each dependency's name and the path it resolves to ("not found"
// when it does not). Throws std::runtime_error when ldd fails.
std::map<std::string, std::string> Ldd(const std::string& file);

// The rules of packaging/system-libraries.txt: the libraries a bundle leaves
// to the system.
std::vector<std::regex> SystemLibraryRules();
bool IsSystemLibrary(const std::string& name, const std::vector<std::regex>& rules);

}  // namespace korv::test
