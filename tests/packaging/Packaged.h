#pragma once
// Checks shared by the install, package and bundle tests: the installed copy of
// a file does what the built one does.

#include <string>

namespace korv::test {

// Every file of server/ that is installed (*.php, *.sample, README.md) is in
// folder, byte for byte.
void ExpectServerFiles(const std::string& folder);

// packsmith at path runs and prints the same --help as the built one.
void ExpectPacksmithWorks(const std::string& path);

// man renders the page at path (compressed or not) as packsmith's.
void ExpectManPageRenders(const std::string& path);

// `packsmith show` says the same of both launchers: the same resources, the
// same settings, the same skin.
void ExpectSameResources(const std::string& launcher, const std::string& reference);

bool SameBytes(const std::string& a, const std::string& b);

}  // namespace korv::test
