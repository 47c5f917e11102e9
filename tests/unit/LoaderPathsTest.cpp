// The loader's and Qt's search lists that would reach into the client folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/LoaderPaths.h"
#include "tests/support/TempDir.h"

namespace korv::test {
namespace {

// SearchListNamesFolder reports whether any entry of a list separated by ':' or ';' reaches into
// the client folder. Relative entries, including "." and "lib", are resolved from the working
// directory. An empty entry, as in ":" or "::", counts as the working directory, but a wholly
// empty list does not. Symlinks and ".." are followed, and a path under the folder counts even if
// it doesn't exist.
TEST(LoaderPathsTest, ListsNamingTheClientFolder) {
    TempDir root;
    const std::string client = root.Join("client");
    std::filesystem::create_directories(client + "/lib");
    std::filesystem::create_directories(root.Join("elsewhere"));
    std::filesystem::create_symlink(client + "/lib", root.Join("link"));
    struct Case {
        std::string list;
        std::string working;
        bool names;
    };
    const Case cases[] = {
        {client + "/lib", "/", true},
        {client, "/", true},
        {client + "/", "/", true},
        {"/usr/lib:" + client + "/lib/../x", "/", true},
        {"/usr/lib;" + client + "/missing/deeper", "/", true},
        {root.Join("link"), "/", true},
        {root.Join("elsewhere/../client/lib"), "/", true},
        {"lib", client, true},
        {":", client, true},
        {"", client, false},
        {"/usr/lib::/opt/x", client, true},
        {".", client + "/lib", true},
        {"/usr/lib:/opt/x", client, false},
        {root.Join("elsewhere"), "/", false},
        {root.Join("client2/lib"), "/", false},
        {client + "/../elsewhere", "/", false},
        {"lib", root.Path(), false},
        {"", root.Path(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.list + "\" from " + c.working);
        // The folder is given with a trailing slash, so "client2/lib" must not match just because
        // it shares the "client" prefix.
        EXPECT_EQ(SearchListNamesFolder(c.list, client + "/", c.working), c.names);
    }
}

}  // namespace
}  // namespace korv::test
