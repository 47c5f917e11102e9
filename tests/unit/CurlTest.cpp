/*
 * Checks that PickCaBundle, given libcurl's built-in bundle path and an existence check, returns
 * empty when libcurl's choice should stand and otherwise names another distribution's bundle that
 * exists. Each row of the table is one situation, and its name labels any failure.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Units/Curl.h"

namespace korv {
namespace {

TEST(CaBundle, AnotherDistributionsFileWhenTheBuiltInOneIsMissing) {
    const std::string debian = "/etc/ssl/certs/ca-certificates.crt";
    const std::string fedora = "/etc/pki/tls/certs/ca-bundle.crt";
    const std::string suse = "/etc/ssl/ca-bundle.pem";
    struct Case {
        const char* name;
        std::string builtIn;
        std::set<std::string> present;
        std::string expected;  // empty: libcurl's own choice stands
    } cases[] = {
        {"built-in present", debian, {debian, fedora}, ""},
        {"no built-in path", "", {fedora}, ""},
        {"Fedora", debian, {fedora, suse}, fedora},
        {"openSUSE", debian, {suse}, suse},
        {"built in elsewhere, Debian's file present", "/usr/local/ssl/cert.pem", {debian}, debian},
        {"nothing anywhere", debian, {}, ""},
    };
    for (const auto& c : cases) {
        // The check looks only in the case's set, so no real file on this machine affects the
        // result.
        const auto exists = [&](const std::string& path) { return c.present.contains(path); };
        EXPECT_EQ(PickCaBundle(c.builtIn, exists), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace korv
