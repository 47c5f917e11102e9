#pragma once
// Whole packsmith updates that resume a cut file, retry or take a mirror,
// played the same way by the Linux build and by packsmith.exe under Wine: a
// fault that a further attempt or another address cures ends with every file
// verified, and a resumed file is asked for from where the cut left it.
#include <ostream>
#include <vector>

#include "tests/faults/ClientRun.h"

namespace korv::test {

struct PolicyUpdateCase {
    const char* name;
    // Sets the faults up, runs the update on the prepared folder, checks it.
    void (*play)(ClientRun& run);
};

void PrintTo(const PolicyUpdateCase& c, std::ostream* out);

const std::vector<PolicyUpdateCase>& PolicyUpdateCases();

// Plays the case with the season two release over a season one folder, by the
// Windows build under Wine when asked.
void PlayPolicyCase(const PolicyUpdateCase& c, bool windows);

}  // namespace korv::test
