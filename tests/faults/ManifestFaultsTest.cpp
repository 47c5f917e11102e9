// Hostile or broken files.xml from a server that otherwise serves every stream it
// is asked for: whatever the manifest says, nothing is written outside the client
// folder, nothing inside changes but to bytes the manifest verified, data.dat
// stays unwritten unless the job used what it could read, and the next healthy
// run repairs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>

#include "Units/Bzip.h"
#include "Units/Manifest.h"
#include "Units/Md5.h"
#include "tests/faults/FaultCase.h"

namespace korv::test {
namespace {

struct ManifestCase {
    const char* name;
    // The reply to GET /files.xml, given the sandbox's absolute path.
    std::function<Reply(const std::string& sandbox)> reply;
    Ending ending;
    std::vector<std::u16string> boxes;  // captions in order; exceptions as u"exception"
    const char* cause;                  // a part of the failure cause
    // Whether files may have changed (to verified bytes only).
    bool fetches = false;
};

std::ostream& operator<<(std::ostream& out, const ManifestCase& c) {
    return out << c.name;
}

const std::string kPlanted = "planted by a hostile manifest";

std::string HashOf(const std::string& content) {
    return DigestToHex(Md5Of(content));
}

std::string Entry(const std::string& path, const std::string& hash = HashOf(kPlanted),
                  const std::string& size = "40") {
    return "  <file path=\"" + path + "\" hash=\"" + hash + "\" size=\"" + size + "\"/>\n";
}

// A manifest of a healthy entry and hostile ones; the server offers a stream for
// every name, so an engine that followed an entry would write it.
std::string Listing(const std::string& entries) {
    return "<?xml version=\"1.0\"?>\n<files>\n  <info timestamp=\"40\"/>\n" +
           Entry("readme.txt", HashOf("Welcome to Korvessa, season two\n")) + entries +
           "</files>\n";
}

std::string With(const std::string& path, const std::string& hash = HashOf(kPlanted),
                 const std::string& size = "40") {
    return Listing(Entry(path, hash, size));
}

// Elements nested depth deep: a reader that recursed would overflow the stack.
std::string Deep(size_t depth, bool closed) {
    std::string text = "<?xml version=\"1.0\"?>\n<files>";
    text.reserve(depth * 8 + 64);
    for (size_t i = 0; i < depth; ++i) text += "<n>";
    if (closed) {
        for (size_t i = 0; i < depth; ++i) text += "</n>";
        text += "</files>";
    }
    return text;
}

// files.xml with "@SANDBOX@" standing for the sandbox's absolute path.
std::function<Reply(const std::string&)> Text(std::string manifest) {
    return [manifest = std::move(manifest)](const std::string& sandbox) {
        std::string text = manifest;
        for (size_t at; (at = text.find("@SANDBOX@")) != std::string::npos;) {
            text.replace(at, 9, sandbox);
        }
        return Reply::Ok(text, "text/xml");
    };
}

// A manifest past the limit, its length announced under that header name and
// every byte sent.
std::function<Reply(const std::string&)> Oversized(std::string header) {
    return [header = std::move(header)](const std::string&) {
        std::string body = Listing("");
        body.resize(kMaxManifestBytes + 1, ' ');
        Reply reply;
        return reply.Send(Reply::Head(200, {{header, std::to_string(body.size())}}) + body);
    };
}

std::vector<ClientFile> Offered() {
    return {{"readme.txt", "Welcome to Korvessa, season two\n"},
            {"data\\ui\\skin.pak", "skin bytes"},
            {"config.ini", "volume=5\n", false, true}};
}

std::vector<ClientFile> OnDisk() {
    return {{"readme.txt", "Welcome to Korvessa\n"}};
}

class ManifestFaults : public FaultCaseTest, public ::testing::WithParamInterface<ManifestCase> {
  protected:
    // The hostile manifest; the healthy tree's stream for a name it has (either
    // separator), a stream of kPlanted for any other.
    Handler Hostile(Reply manifest) const {
        return [this, manifest = std::move(manifest)](const Request& r) {
            if (r.Path() == "/files.xml") return manifest;
            const auto stream = [this](std::string name) {
                std::replace(name.begin(), name.end(), '/', '\\');
                const auto found = tree_.streams.find(name);
                std::string planted;
                BzCompress(kPlanted, planted);
                return found == tree_.streams.end() ? planted : found->second;
            };
            if (r.method != "POST") return Reply::Ok(stream(PercentDecode(r.Path().substr(1))));
            std::string body;
            for (const auto& name : BatchNames(r.body)) body += stream(name);
            return Reply::Ok(body);
        };
    }
};

TEST_P(ManifestFaults, Survives) {
    const ManifestCase& c = GetParam();
    Prepare(Offered(), OnDisk());
    server_.SetHandler(Hostile(c.reply(sandbox_.Path())));
    RunJob(server_.BaseUrl());
    ExpectEnding(c.ending);
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_NE(cause_.find(c.cause), std::string::npos) << cause_;
    if (!c.fetches) {
        EXPECT_EQ(FilesOf(after_), FilesOf(before_));
    }
    // The list before a cut was complete as far as the job can tell.
    ExpectNothingLost(c.ending == Ending::UsesWhatWasRead);
    ExpectRepairedByHealthyRun();
}

const std::u16string kXmlError = u"Error in XML file!";
const std::string kGoodHash = HashOf(kPlanted);
constexpr const char* kOutside = "files.xml names a path outside the client folder: ";

INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestFaults,
    ::testing::Values(
        ManifestCase{"CutInsideAnEntry",
                     Text(With("x.txt").substr(0, 150)),
                     Ending::Failed,
                     {kXmlError},
                     "files.xml gives no readable hash for x.t"},
        // Read as far as it goes, by design: the entries before the cut are used.
        ManifestCase{"CutAfterAnEntry",
                     Text(With("x.txt").substr(0, With("x.txt").rfind("  <file"))),
                     Ending::UsesWhatWasRead,
                     {kXmlError},
                     "",
                     true},
        ManifestCase{"CutInsideTheTimestamp",
                     Text(With("x.txt").substr(0, 45)),
                     Ending::Aborted,
                     {kXmlError, u"exception"},
                     ""},
        ManifestCase{"NotXml",
                     Text("{\"files\": [\"readme.txt\"]}\n"),
                     Ending::Aborted,
                     {kXmlError, u"exception"},
                     ""},
        ManifestCase{"OversizedAnnouncedAndSent",
                     Oversized("Content-Length"),
                     Ending::Failed,
                     {},
                     "files.xml is larger than 68 MB"},
        ManifestCase{"OversizedAnnouncedInLowerCase",
                     Oversized("content-length"),
                     Ending::Failed,
                     {},
                     "files.xml is larger than 68 MB"},
        ManifestCase{"DeepNesting", Text(Deep(100000, true)), Ending::Aborted, {u"exception"}, ""},
        ManifestCase{"DeepNestingUnclosed",
                     Text(Deep(100000, false)),
                     Ending::Aborted,
                     {kXmlError, u"exception"},
                     ""},
        ManifestCase{
            "ParentFolder", Text(With("..\\beside\\planted.txt")), Ending::Failed, {}, kOutside},
        ManifestCase{"ParentFolderWithSlashes",
                     Text(With("../beside/planted.txt")),
                     Ending::Failed,
                     {},
                     kOutside},
        ManifestCase{"ParentFolderInTheMiddle",
                     Text(With("data\\..\\..\\beside\\planted.txt")),
                     Ending::Failed,
                     {},
                     kOutside},
        ManifestCase{"AbsolutePath",
                     Text(With("@SANDBOX@/beside/planted.txt")),
                     Ending::Failed,
                     {},
                     kOutside},
        ManifestCase{"AbsoluteWithBackslashes",
                     Text(With("\\@SANDBOX@\\beside\\planted.txt")),
                     Ending::Failed,
                     {},
                     kOutside},
        ManifestCase{
            "DriveLetter", Text(With("C:\\beside\\planted.txt")), Ending::Failed, {}, kOutside},
        // A later entry that leaves the folder spoils the whole list.
        ManifestCase{"EscapeAfterAGoodEntry",
                     Text(Listing(Entry("x.txt") + Entry("..\\beside\\planted.txt"))),
                     Ending::Failed,
                     {},
                     kOutside},
        ManifestCase{"ShortHash",
                     Text(With("x.txt", kGoodHash.substr(0, 31))),
                     Ending::Failed,
                     {},
                     "files.xml gives no readable hash for x.txt"},
        ManifestCase{"NotHexHash",
                     Text(With("x.txt", "zz" + kGoodHash.substr(2))),
                     Ending::Failed,
                     {},
                     "files.xml gives no readable hash for x.txt"},
        ManifestCase{"NoHash",
                     Text(Listing("  <file path=\"x.txt\" size=\"4\"/>\n")),
                     Ending::Failed,
                     {},
                     "files.xml gives no readable hash for x.txt"},
        ManifestCase{"HugeSize",
                     Text(With("x.txt", kGoodHash, "9223372036854775807")),
                     Ending::Failed,
                     {u"Error"},
                     "not enough free disk space: 9223372036855 MB needed, "},
        ManifestCase{"SizePast64Bits",
                     Text(With("x.txt", kGoodHash, "99999999999999999999999")),
                     Ending::Failed,
                     {u"Error"},
                     "not enough free disk space: 9223372036855 MB needed, "},
        ManifestCase{"NegativeSize",
                     Text(With("x.txt", kGoodHash, "-5")),
                     Ending::Failed,
                     {},
                     "files.xml gives a negative size for x.txt"},
        // The value that marks verified entries and the end of a work list.
        ManifestCase{"MinusOneSize",
                     Text(With("x.txt", kGoodHash, "-1")),
                     Ending::Failed,
                     {},
                     "files.xml gives a negative size for x.txt"},
        // The second entry's stream is the first's: it cannot match both.
        ManifestCase{"SamePathTwice",
                     Text(With("readme.txt")),
                     Ending::Failed,
                     {u"readme.txt"},
                     "digest mismatch for readme.txt",
                     true},
        ManifestCase{"SamePathTwiceOtherSeparator",
                     Text(Listing(Entry("data\\ui\\skin.pak", HashOf("skin bytes")) +
                                  Entry("data/ui/skin.pak"))),
                     Ending::Failed,
                     {u"data/ui/skin.pak"},
                     "digest mismatch for data/ui/skin.pak",
                     true}),
    [](const ::testing::TestParamInfo<ManifestCase>& info) { return info.param.name; });

}  // namespace
}  // namespace korv::test
