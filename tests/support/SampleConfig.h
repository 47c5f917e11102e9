#pragma once
// The operator's server samples (server/*.sample) made runnable in a test: the
// lines that name the operator's host (addresses, folders, users) replaced, the
// rest kept as shipped, so that the tests run what operators copy.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korv::test {

// The text of server/<name> in the source tree. Throws std::runtime_error when
// it cannot be read.
std::string ReadSample(std::string_view name);

// For each (key, line): the first directive named key (its first word, up to a
// blank or "=") becomes line, indented as it was; later ones are dropped.
// Comment lines ("#", ";") are kept. Throws std::runtime_error naming a key
// that no line has: the sample changed and the test would run something else.
std::string ReplaceDirectives(std::string_view text,
                              const std::vector<std::pair<std::string, std::string>>& lines);

// The user and group names this process runs as: servers started as root would
// otherwise switch to an account that cannot read the test's folders.
std::pair<std::string, std::string> CurrentUserAndGroup();

}  // namespace korv::test
