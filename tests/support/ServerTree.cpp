/*
 * Builds or loads an update-server tree as a manifest text plus a map of bzip2 streams, and turns
 * it into a request handler for the three kinds of request a client makes. BuildTree compresses
 * each file and derives its manifest entry from the plain content, while LoadTree reads a tree
 * already on disk. The handler owns its copy of the tree. BatchNames and PercentDecode unpack
 * download.php bodies and request paths before the lookup in streams.
 */
#include "tests/support/ServerTree.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "Units/Bzip.h"
#include "Units/Manifest.h"
#include "Units/Md5.h"

namespace korv::test {

ServerTree BuildTree(const std::vector<ClientFile>& files, const std::string& timestamp,
                     const std::optional<ClientFile>& self) {
    ServerTree tree;
    // The digest is taken of the plain content, while the default size is that of the compressed
    // stream. A duplicate path replaces the earlier stream but keeps both manifest entries.
    auto add = [&](const ClientFile& f) {
        std::string stream;
        BzCompress(f.content, stream);
        tree.streams[f.path + ".bz2"] = stream;
        return ManifestEntry{f.path, DigestToHex(Md5Of(f.content)),
                             f.size.value_or(static_cast<int64_t>(stream.size())), f.critical,
                             f.once};
    };
    std::optional<ManifestEntry> selfEntry;
    // The self file is handed to WriteManifest apart from the other entries, while its stream sits
    // in the same map as theirs.
    if (self) selfEntry = add(*self);
    std::vector<ManifestEntry> entries;
    for (const auto& f : files) entries.push_back(add(f));
    tree.manifest = WriteManifest(timestamp, selfEntry, entries);
    return tree;
}

namespace {

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

ServerTree LoadTree(const std::string& folder) {
    namespace fs = std::filesystem;
    ServerTree tree;
    // files.xml is read before the scan, so a folder without it throws before any stream is
    // loaded.
    tree.manifest = ReadAll(fs::path(folder) / "files.xml");
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || entry.path().extension() != ".bz2") continue;
        std::string name = fs::relative(entry.path(), folder).generic_string();
        // Keys must match manifest paths, which use "\" between folders, so "data/maps/a.bz2"
        // becomes "data\maps\a.bz2".
        for (char& c : name) {
            if (c == '/') c = '\\';
        }
        tree.streams[name] = ReadAll(entry.path());
    }
    return tree;
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // "%20" becomes the single byte 0x20 and its two hex digits are skipped; "+" becomes a
        // space, as in form encoding.
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else if (text[i] == '+') {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string> BatchNames(const std::string& body) {
    // The body must start with "files=". The rest, once percent-decoded, is a bzip2 stream of
    // names separated by ";".
    if (body.rfind("files=", 0) != 0) return {};
    std::string list;
    if (!BzDecompressAll(PercentDecode(body.substr(6)), list)) return {};
    std::vector<std::string> names;
    size_t start = 0;
    // "a.bz2;b.bz2" yields two names; a decompressed list with no ";" yields one name, even when
    // that name is empty.
    for (;;) {
        const size_t end = list.find(';', start);
        names.push_back(list.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return names;
}

Handler TreeHandler(ServerTree tree) {
    return [tree = std::move(tree)](const Request& r) {
        // Decoding first makes "/a%5Cb.bz2" and "/a/b.bz2" reach the same key.
        const std::string path = PercentDecode(r.Path());
        if (r.method == "GET" && path == "/files.xml") return Reply::Ok(tree.manifest, "text/xml");
        if (r.method == "POST" && path == "/download.php") {
            std::string body;
            for (const auto& name : BatchNames(r.body)) {
                const auto it = tree.streams.find(name);
                // A missing name ends the batch with a text line after the streams already added,
                // and the reply still has status 200.
                if (it == tree.streams.end()) {
                    body += "download.php: no such file: " + name + "\n";
                    break;
                }
                body += it->second;
            }
            return Reply::Ok(body);
        }
        if (r.method == "GET") {
            // The leading "/" is dropped and the rest gets "\" separators, the form the stream
            // keys use.
            std::string name = path.substr(1);
            for (char& c : name) {
                if (c == '/') c = '\\';
            }
            const auto it = tree.streams.find(name);
            if (it != tree.streams.end()) return Reply::Ok(it->second);
        }
        // Anything else, including a POST to another path or an unknown file, gets a 404 with an
        // HTML body.
        return Reply::Status(404, "<html><body><h1>404 Not Found</h1></body></html>", "text/html");
    };
}

}  // namespace korv::test
