/*
 * Walks a folder recursively without following links and records each entry as a Node keyed by its
 * path relative to the folder. A regular file keeps its whole content as bytes and a link keeps
 * its target. Describe and PrintTo turn a Node into a short text for test failure messages.
 * FilesOf drops folders from a snapshot so that two snapshots can be compared on everything but
 * folders.
 */
#include "tests/support/FolderSnapshot.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace korv::test {

const char* KindName(Node::Kind kind) {
    switch (kind) {
        case Node::Kind::File:
            return "file";
        case Node::Kind::Folder:
            return "folder";
        case Node::Kind::Link:
            return "link";
        case Node::Kind::Fifo:
            return "fifo";
        case Node::Kind::Other:
            break;
    }
    return "other";
}

std::string Describe(const Node& node) {
    std::string text = KindName(node.kind);
    // Only files and links carry bytes, cut to 40 of them: a 100-byte file gives 'file of 100
    // bytes "' plus its first 40 bytes and '..."'.
    if (node.kind == Node::Kind::File || node.kind == Node::Kind::Link) {
        text += " of " + std::to_string(node.bytes.size()) + " bytes \"" +
                node.bytes.substr(0, 40) + (node.bytes.size() > 40 ? "...\"" : "\"");
    }
    return text;
}

void PrintTo(const Node& node, std::ostream* os) {
    *os << Describe(node);
}

Snapshot TakeSnapshot(const std::string& folder) {
    Snapshot snapshot;
    // Each key drops folder.size()+1 characters from the entry's path, so folder "/tmp/a" and
    // entry "/tmp/a/b/c" give key "b/c".
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        Node node;
        // symlink_status looks at the entry itself, so a link is recorded as a link and not as
        // what it points to. Sockets, devices and other types stay Kind::Other with no bytes.
        switch (entry.symlink_status().type()) {
            case fs::file_type::regular: {
                std::ifstream in(entry.path(), std::ios::binary);
                if (!in) throw std::runtime_error("cannot read " + entry.path().string());
                node = Node::File({std::istreambuf_iterator<char>(in), {}});
                break;
            }
            case fs::file_type::directory:
                node.kind = Node::Kind::Folder;
                break;
            case fs::file_type::symlink:
                node.kind = Node::Kind::Link;
                node.bytes = fs::read_symlink(entry.path()).string();
                break;
            case fs::file_type::fifo:
                node.kind = Node::Kind::Fifo;
                break;
            default:
                break;
        }
        // Not fs::relative: it would resolve /proc/PID/root in this namespace.
        snapshot[entry.path().generic_string().substr(folder.size() + 1)] = node;
    }
    return snapshot;
}

Snapshot FilesOf(const Snapshot& snapshot) {
    Snapshot files = snapshot;
    // Only Kind::Folder entries go; links, fifos and Other entries stay.
    std::erase_if(files, [](const auto& entry) { return entry.second.kind == Node::Kind::Folder; });
    return files;
}

}  // namespace korv::test
