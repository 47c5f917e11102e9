#pragma once
// An update-server tree built in memory for the job's tests, and a FaultServer
// handler that serves it the way a real server does (files.xml, one .bz2 per
// file, download.php batches).

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/FaultServer.h"

namespace korv::test {

struct ClientFile {
    ClientFile(std::string p, std::string c, bool crit = false, bool o = false,
               std::optional<int64_t> s = std::nullopt)
        : path(std::move(p)), content(std::move(c)), critical(crit), once(o), size(s) {}
    std::string path;  // as the manifest gives it, "\" between folders
    std::string content;
    bool critical = false;
    bool once = false;
    // The manifest's size; default: the length of the .bz2 stream.
    std::optional<int64_t> size;
};

struct ServerTree {
    std::string manifest;
    // By the name a batch list uses: the manifest path followed by ".bz2".
    std::map<std::string, std::string> streams;
};

ServerTree BuildTree(const std::vector<ClientFile>& files, const std::string& timestamp = "10",
                     const std::optional<ClientFile>& self = std::nullopt);

// A tree packsmith published into folder: its files.xml and every .bz2 under it.
// Throws std::runtime_error when files.xml cannot be read.
ServerTree LoadTree(const std::string& folder);

std::string PercentDecode(std::string_view text);
// The names a download.php body asks for, in order (empty when it is not one).
std::vector<std::string> BatchNames(const std::string& body);

// GET /files.xml, GET /<path with "/">.bz2 (matched after percent-decoding),
// POST /download.php with the streams back to back.
Handler TreeHandler(ServerTree tree);

}  // namespace korv::test
