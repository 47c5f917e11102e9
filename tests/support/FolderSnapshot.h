#pragma once
// What lies under a folder, taken before and after a run to prove what a run
// changed and, above all, what it did not.
#include <map>
#include <ostream>
#include <string>

namespace korv::test {

// What lies at one path, as lstat sees it; a file's bytes are kept.
struct Node {
    enum class Kind { File, Folder, Link, Fifo, Other };
    Kind kind = Kind::Other;
    std::string bytes;  // a file's content, a link's target
    bool operator==(const Node&) const = default;

    static Node File(std::string bytes) { return {Kind::File, std::move(bytes)}; }
};
const char* KindName(Node::Kind kind);
// Short enough for a failure message: the kind and the first bytes.
std::string Describe(const Node& node);
void PrintTo(const Node& node, std::ostream* os);

// Every path under a folder ("/" separators, relative), links not followed.
// Throws std::runtime_error when the folder cannot be walked.
using Snapshot = std::map<std::string, Node>;
Snapshot TakeSnapshot(const std::string& folder);
// Without the folders (a job makes the manifest's folders before it downloads).
Snapshot FilesOf(const Snapshot& snapshot);

}  // namespace korv::test
