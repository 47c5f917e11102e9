// pugixml is used only here.
#include "Manifest.h"

#include <pugixml.hpp>
#include <sstream>

#include "BoundedText.h"
#include "platform/Exception.h"
#include "platform/WindowsNames.h"

namespace korv {

// first is the root element's first child, the timestamp's node; Self and ReadEntries start from
// its next sibling.
struct ManifestReader::Document {
    pugi::xml_document doc;
    pugi::xml_node first;  // the timestamp's node
};

namespace {

// Lower case only, so callers lower each character first; -1 marks a non-hex character.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Null when the digest was read, else the check that failed.
const char* ReadDigest(std::string_view hashText, Digest& hash) {
    // Only the first 32 characters are read; anything after them is ignored.
    if (hashText.size() < 32) return "hash is shorter than 32 digits";
    for (size_t i = 0; i < 16; ++i) {
        // std::tolower takes unsigned char values only; a UTF-8 byte is negative.
        const auto hiByte = static_cast<unsigned char>(hashText[2 * i]);
        const auto loByte = static_cast<unsigned char>(hashText[2 * i + 1]);
        const int hi = HexValue(static_cast<char>(std::tolower(hiByte)));
        const int lo = HexValue(static_cast<char>(std::tolower(loByte)));
        // The low digit is checked first, so a pair with two bad digits reports the low one.
        if (lo < 0) return "(lo >= '0' && lo <= '9') || (lo >= 'a' && lo <= 'f')";
        if (hi < 0) return "(hi >= '0' && hi <= '9') || (hi >= 'a' && hi <= 'f')";
        // Example: "a3" gives 10 << 4 | 3 = 163.
        hash[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return nullptr;
}

}  // namespace

File::File(bool critical_, bool once_, UnicodeString path_, std::string_view hashText,
           int64_t size_)
    : critical(critical_), once(once_), path(std::move(path_)), size(size_) {
    // The members are set before the digest is read; a throw leaves no object.
    if (const char* failed = ReadDigest(hashText, hash)) throw EHashError(failed);
}

std::optional<File> File::Read(bool critical, bool once, UnicodeString path,
                               std::string_view hashText, int64_t size) {
    File f;
    // hash fills as it is read, but a failed read drops the whole File.
    if (ReadDigest(hashText, f.hash)) return std::nullopt;
    f.critical = critical;
    f.once = once;
    f.path = std::move(path);
    f.size = size;
    return f;
}

File File::EndMarker() {
    File f;
    // An empty path with size -1 is what IsEndMarker tests.
    f.size = -1;
    return f;
}

// "0x" followed by the attribute, read as a signed 64-bit hexadecimal number;
// sixteen digits with the top bit set give a negative value.
int64_t ParseTimestamp(std::string_view digits) {
    const std::string text = "0x" + std::string(digits);
    uint64_t value = 0;
    // An empty attribute, which is also what a missing one gives, is refused.
    bool ok = !digits.empty();
    int significant = 0;
    for (char c : digits) {
        const int v = HexValue(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        if (v < 0) {
            ok = false;
            break;
        }
        // Leading zeros do not count: 19 digits with 18 leading zeros pass, while 17 significant
        // digits would overflow and are refused.
        if (significant > 0 || v != 0) ++significant;
        if (significant > 16) {
            ok = false;
            break;
        }
        value = value << 4 | static_cast<uint64_t>(v);
    }
    if (!ok) throw EConvertError("'" + text + "' is not a valid integer value");
    // Example: "ffffffffffffffff" sets every bit and reads as -1.
    return static_cast<int64_t>(value);
}

ManifestReader::ManifestReader() : doc_(std::make_unique<Document>()) {}
ManifestReader::~ManifestReader() = default;

bool ManifestReader::Parse(std::string_view text, std::string& error) {
    // The text counts up to its first zero byte.
    const std::string owned(text.substr(0, text.find('\0')));
    const pugi::xml_parse_result parsed = doc_->doc.load_string(owned.c_str(), pugi::parse_default);
    // Set after every load, failed ones too, so no node of an earlier document survives.
    doc_->first = doc_->doc.document_element().first_child();
    if (!parsed) error = parsed.description();
    return static_cast<bool>(parsed);
}

int64_t ManifestReader::Timestamp() const {
    // A missing timestamp attribute gives an empty value, which ParseTimestamp refuses.
    return ParseTimestamp(doc_->first.attribute("timestamp").value());
}

std::optional<SelfEntry> ManifestReader::Self() const {
    // Only the node right after the timestamp's is looked at; a self node further on is read by
    // ReadEntries as a plain entry.
    const pugi::xml_node node = doc_->first.next_sibling();
    if (!node || std::string_view(node.name()) != "self") return std::nullopt;
    return SelfEntry{node.attribute("path").value(), node.attribute("hash").value(),
                     node.attribute("size").as_llong(0)};
}

bool ManifestReader::ReadEntries(std::vector<File>& out, std::string& cause) const {
    pugi::xml_node node = doc_->first.next_sibling();
    if (node && std::string_view(node.name()) == "self") node = node.next_sibling();
    for (; node; node = node.next_sibling()) {
        // Any element name other than critical is taken as a plain file.
        const bool critical = std::string_view(node.name()) == "critical";
        // The attribute's presence alone sets once, whatever its value; the writer gives it an
        // empty one.
        const bool once = static_cast<bool>(node.attribute("once"));
        const char* rawPath = node.attribute("path").value();
        UnicodeString path = Utf8ToText(rawPath);
        if (PathLeavesFolder(path)) {
            cause = std::string("files.xml names a path outside the client folder: ") + rawPath;
            // Reading stops at the first bad entry, and entries already appended stay in out.
            return false;
        }
        // A missing or unreadable size reads as 0.
        const int64_t size = node.attribute("size").as_llong(0);
        if (size < 0) {
            // -1 marks the end of a work list: such an entry would pass for
            // verified and never be fetched.
            cause = std::string("files.xml gives a negative size for ") + rawPath;
            return false;
        }
        std::optional<File> entry =
            File::Read(critical, once, std::move(path), node.attribute("hash").value(), size);
        if (!entry) {
            // A digest that cannot be decoded cannot be checked: the manifest is
            // as unusable as one with a path we refuse.
            cause = std::string("files.xml gives no readable hash for ") + rawPath;
            return false;
        }
        out.push_back(std::move(*entry));
    }
    return true;
}

std::string WriteManifest(std::string_view timestamp, const std::optional<ManifestEntry>& self,
                          const std::vector<ManifestEntry>& entries) {
    pugi::xml_document doc;
    pugi::xml_node declaration = doc.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = doc.append_child("files");
    // The timestamp is written as given, not checked.
    root.append_child("info").append_attribute("timestamp") = std::string(timestamp).c_str();
    const auto describe = [](pugi::xml_node node, const ManifestEntry& e) {
        node.append_attribute("path") = e.path.c_str();
        node.append_attribute("hash") = e.hash.c_str();
        node.append_attribute("size") = std::to_string(e.size).c_str();
    };
    if (self) describe(root.append_child("self"), *self);
    for (const ManifestEntry& e : entries) {
        pugi::xml_node node = root.append_child(e.critical ? "critical" : "file");
        describe(node, e);
        if (e.once) node.append_attribute("once") = "";
    }
    std::ostringstream out;
    // Two spaces of indent per level.
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

std::string WindowsUnfitPaths(const std::vector<File>& files) {
    std::vector<std::u16string_view> paths;
    paths.reserve(files.size());
    for (const File& file : files) {
        // The first refused path ends the check before any case comparison.
        if (const std::string why = WindowsRefusesPath(file.path); !why.empty()) {
            return "files.xml names a path Windows cannot hold (" + why +
                   "): " + Utf16ToUtf8(file.path);
        }
        paths.push_back(file.path);
    }
    // Case twins are sought only once every path passed alone; their indexes follow the order of
    // files.
    if (const CaseTwins twins = FindCaseTwins(paths)) {
        return "files.xml names two files that differ only in case: " +
               Utf16ToUtf8(paths[twins.first]) + " and " + Utf16ToUtf8(paths[twins.second]);
    }
    return {};
}

}  // namespace korv
