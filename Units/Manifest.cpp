// The manifest stage: files.xml into the timestamp, the "self" entry and the
// entry list. pugixml is used only here.
#include <pugixml.hpp>

#include "DownloaderThread.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"

namespace korv {

struct TDownloaderThread::Document {
    pugi::xml_document doc;
};

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

File::File(bool critical_, bool once_, UnicodeString path_, std::string_view hashText,
           int64_t size_)
    : critical(critical_), once(once_), path(std::move(path_)), size(size_) {
    if (hashText.size() < 32) throw EHashError("hash is shorter than 32 digits");
    for (size_t i = 0; i < 16; ++i) {
        // std::tolower takes unsigned char values only; a UTF-8 byte is negative.
        const auto hiByte = static_cast<unsigned char>(hashText[2 * i]);
        const auto loByte = static_cast<unsigned char>(hashText[2 * i + 1]);
        const int hi = HexValue(static_cast<char>(std::tolower(hiByte)));
        const int lo = HexValue(static_cast<char>(std::tolower(loByte)));
        if (lo < 0) throw EHashError("(lo >= '0' && lo <= '9') || (lo >= 'a' && lo <= 'f')");
        if (hi < 0) throw EHashError("(hi >= '0' && hi <= '9') || (hi >= 'a' && hi <= 'f')");
        hash[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
}

File File::EndMarker() {
    File f;
    f.size = -1;
    return f;
}

// "0x" followed by the attribute, read as a signed 64-bit hexadecimal number;
// sixteen digits with the top bit set give a negative value.
int64_t ParseTimestamp(std::string_view digits) {
    const std::string text = "0x" + std::string(digits);
    uint64_t value = 0;
    bool ok = !digits.empty();
    int significant = 0;
    for (char c : digits) {
        const int v = HexValue(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        if (v < 0) {
            ok = false;
            break;
        }
        if (significant > 0 || v != 0) ++significant;
        if (significant > 16) {
            ok = false;
            break;
        }
        value = value << 4 | static_cast<uint64_t>(v);
    }
    if (!ok) throw EConvertError("'" + text + "' is not a valid integer value");
    return static_cast<int64_t>(value);
}

TDownloaderThread::ManifestResult TDownloaderThread::ManifestStage() {
    document_ = std::make_shared<Document>();
    pugi::xml_document& doc = document_->doc;
    // The text counts up to its first zero byte.
    const std::string text(manifestText_.c_str());
    const pugi::xml_parse_result parsed = doc.load_string(text.c_str(), pugi::parse_default);
    if (!parsed) MessageBox(U(parsed.description()), u"Error in XML file!", MB_ICONERROR);

    const pugi::xml_node root = doc.document_element();
    pugi::xml_node node = root.first_child();
    manifestTimestamp_ = ParseTimestamp(node.attribute("timestamp").value());

    node = node.next_sibling();
    if (node && std::string_view(node.name()) == "self") {
        SelfEntry self{node.attribute("path").value(), node.attribute("hash").value(),
                       node.attribute("size").as_llong(0)};
        const ManifestResult r = SelfUpdateStage(self);
        if (r != ManifestResult::Ok) return r;
        node = node.next_sibling();
    }
    if (!ReadEntries(&node)) {
        FailTransfer();
        return ManifestResult::Unusable;
    }
    return ManifestResult::Ok;
}

bool TDownloaderThread::ReadEntries(void* firstEntryNode) {
    for (pugi::xml_node node = *static_cast<pugi::xml_node*>(firstEntryNode); node;
         node = node.next_sibling()) {
        const bool critical = std::string_view(node.name()) == "critical";
        const bool once = static_cast<bool>(node.attribute("once"));
        UnicodeString path = Utf8ToText(node.attribute("path").value());
        if (PathLeavesFolder(path)) return false;
        try {
            entries_.emplace_back(critical, once, std::move(path), node.attribute("hash").value(),
                                  node.attribute("size").as_llong(0));
        } catch (const EHashError&) {
            // A digest that cannot be decoded cannot be checked: the manifest is
            // as unusable as one with a path we refuse.
            return false;
        }
    }
    return true;
}

}  // namespace korv
