// packsmith update resuming a cut file, or given retries or mirrors on its command line,
// against a server that fails in ways they cure.
#include <gtest/gtest.h>

#include "tests/faults/PolicyUpdateCases.h"

namespace korv::test {
namespace {

class PacksmithNetworkPolicy : public ::testing::TestWithParam<PolicyUpdateCase> {};

TEST_P(PacksmithNetworkPolicy, EndsVerifiedInOneRun) {
    PlayPolicyCase(GetParam(), false);
}

INSTANTIATE_TEST_SUITE_P(Cases, PacksmithNetworkPolicy, ::testing::ValuesIn(PolicyUpdateCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korv::test
