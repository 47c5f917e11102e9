#include "tests/support/ServerTree.h"

#include "Units/Bzip.h"
#include "Units/Md5.h"

namespace korv::test {

namespace {

std::string XmlAttr(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '<':
                out += "&lt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string Element(const std::string& name, const ClientFile& f, int64_t size) {
    std::string e = "<" + name + " path=\"" + XmlAttr(f.path) + "\" hash=\"" +
                    DigestToHex(Md5Of(f.content)) + "\" size=\"" + std::to_string(size) + "\"";
    if (f.once) e += " once=\"\"";
    return e + "/>\n";
}

}  // namespace

ServerTree BuildTree(const std::vector<ClientFile>& files, const std::string& timestamp,
                     const std::optional<ClientFile>& self) {
    ServerTree tree;
    tree.manifest = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files>\n<info timestamp=\"" +
                    timestamp + "\"/>\n";
    auto add = [&](const ClientFile& f, const std::string& element) {
        std::string stream;
        BzCompress(f.content, stream);
        tree.streams[f.path + ".bz2"] = stream;
        tree.manifest += Element(element, f, f.size.value_or(static_cast<int64_t>(stream.size())));
    };
    if (self) add(*self, "self");
    for (const auto& f : files) add(f, f.critical ? "critical" : "file");
    tree.manifest += "</files>\n";
    return tree;
}

std::string PercentDecode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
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
    if (body.rfind("files=", 0) != 0) return {};
    std::string list;
    if (!BzDecompressAll(PercentDecode(body.substr(6)), list)) return {};
    std::vector<std::string> names;
    size_t start = 0;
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
        const std::string path = PercentDecode(r.Path());
        if (r.method == "GET" && path == "/files.xml") return Reply::Ok(tree.manifest, "text/xml");
        if (r.method == "POST" && path == "/download.php") {
            std::string body;
            for (const auto& name : BatchNames(r.body)) {
                const auto it = tree.streams.find(name);
                if (it == tree.streams.end()) {
                    body += "download.php: no such file: " + name + "\n";
                    break;
                }
                body += it->second;
            }
            return Reply::Ok(body);
        }
        if (r.method == "GET") {
            std::string name = path.substr(1);
            for (char& c : name) {
                if (c == '/') c = '\\';
            }
            const auto it = tree.streams.find(name);
            if (it != tree.streams.end()) return Reply::Ok(it->second);
        }
        return Reply::Status(404, "<html><body><h1>404 Not Found</h1></body></html>", "text/html");
    };
}

}  // namespace korv::test
