// packsmith.exe update under Wine resuming a cut file, or given retries or mirrors on its command
// line, against a server that fails in ways they cure.
#include <gtest/gtest.h>

#include "tests/faults/PolicyUpdateCases.h"

namespace korv::test {
namespace {

class WindowsNetworkPolicy : public ::testing::TestWithParam<PolicyUpdateCase> {};

TEST_P(WindowsNetworkPolicy, EndsVerifiedInOneRun) {
    PlayPolicyCase(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsNetworkPolicy, ::testing::ValuesIn(PolicyUpdateCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korv::test
