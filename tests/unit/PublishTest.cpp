// packsmith publish: the server folder it writes is what the launcher expects
// (files.xml, one .bz2 per file, download.php), republishing reuses what did not
// change, and arguments and names it cannot publish are refused with the right
// exit code. Most cases run the built binary, as an operator would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <vector>

#include "Units/Bzip.h"
#include "Units/DownloaderThread.h"
#include "Units/Md5.h"
#include "platform/Text.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"
#include "tools/packsmith/Cli.h"
#include "tools/packsmith/Glob.h"
#include "tools/packsmith/Publish.h"

namespace korv::test {
namespace {

namespace fs = std::filesystem;

// Runs the packsmith binary at the path in KORV_PACKSMITH, with args after the program name, and
// returns its exit code and captured stdout and stderr.
ProcessResult Packsmith(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {KORV_PACKSMITH};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv);
}

// Reads a file of the source tree as raw bytes. A missing file fails the test through the EXPECT
// and yields an empty string.
std::string ReadSource(const std::string& rel) {
    std::ifstream in(std::string(KORV_SOURCE_DIR) + "/" + rel, std::ios::binary);
    EXPECT_TRUE(in) << rel;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes that compress somewhat but not to nothing.
std::string Pattern(size_t size, unsigned seed) {
    std::string out(size, '\0');
    // The +1 keeps seed 0 from starting at state 0. Each step keeps bits 16 to 19 of the state, so
    // every byte is one of the 16 letters a to p, which compress but never to nothing.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = static_cast<char>((x >> 16) % 16 + 'a');
    }
    return out;
}

// Holds what ReadManifest keeps of files.xml: the info timestamp, the root and child element
// names, the self entry apart, and every other entry by path. Their listed order is kept
// separately, since the map sorts by path.
struct Published {
    std::string timestamp;
    std::string rootName;
    std::vector<std::string> childNames;  // in document order
    // One entry: its element name (file, critical or self), hash and size as attribute text, and
    // whether a once attribute is present.
    struct Item {
        std::string element;
        std::string hash;
        std::string size;
        bool once = false;
    };
    std::optional<Item> self;
    std::string selfPath;
    std::vector<std::string> order;  // entry paths as listed
    std::map<std::string, Item> entries;
};

// The first child is taken as info and an optional self as the second. Every later child counts as
// an entry whatever its name. A parse failure is only EXPECTed, so the result then comes from an
// empty document and holds empty strings.
Published ReadManifest(const std::string& path) {
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_file(path.c_str());
    EXPECT_TRUE(parsed) << parsed.description();
    Published p;
    const pugi::xml_node root = doc.document_element();
    p.rootName = root.name();
    pugi::xml_node node = root.first_child();
    p.timestamp = node.attribute("timestamp").value();
    for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling()) {
        p.childNames.push_back(n.name());
    }
    node = node.next_sibling();
    if (node && std::string(node.name()) == "self") {
        p.selfPath = node.attribute("path").value();
        p.self = Published::Item{"self", node.attribute("hash").value(),
                                 node.attribute("size").value(), false};
        node = node.next_sibling();
    }
    for (; node; node = node.next_sibling()) {
        const std::string path = node.attribute("path").value();
        p.order.push_back(path);
        p.entries[path] = Published::Item{node.name(), node.attribute("hash").value(),
                                          node.attribute("size").value(),
                                          static_cast<bool>(node.attribute("once"))};
    }
    return p;
}

// Manifest paths use backslashes. This gives the forward-slash form used on disk and as keys of
// the tests' file maps.
std::string Slashes(std::string manifestPath) {
    std::replace(manifestPath.begin(), manifestPath.end(), '\\', '/');
    return manifestPath;
}

// Together with the modification time, an unchanged inode shows that a .bz2 was left alone rather
// than made again.
ino_t Inode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

// Lists regular files only, relative to dir, with forward slashes and sorted, so folders never
// appear.
std::vector<std::string> FilesUnder(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) out.push_back(fs::relative(e.path(), dir).generic_string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Each test gets its own temporary folder with client and server inside. client_ and server_ can
// use dir_ because members are built in declaration order.
class PublishTest : public ::testing::Test {
  protected:
    TempDir dir_{"korv-publish-"};
    std::string client_ = dir_.Join("client");
    std::string server_ = dir_.Join("server");

    void Write(const std::string& rel, const std::string& bytes) {
        dir_.WriteFile("client/" + rel, bytes);
    }
    std::string ServerFile(const std::string& rel) const { return dir_.ReadFile("server/" + rel); }

    // Every entry's hash is the MD5 of its source, its size the length of its
    // .bz2, and the .bz2 decompresses to the source.
    void ExpectEntryMatches(const std::string& manifestPath, const Published::Item& item,
                            const std::string& content) {
        SCOPED_TRACE(manifestPath);
        const std::string bz2 = ServerFile(Slashes(manifestPath) + ".bz2");
        EXPECT_EQ(item.hash, DigestToHex(Md5Of(content)));
        EXPECT_EQ(item.size, std::to_string(bz2.size()));
        std::string decompressed;
        ASSERT_TRUE(BzDecompressAll(bz2, decompressed));
        EXPECT_EQ(decompressed, content);
        // What the launcher's manifest reader makes of it.
        EXPECT_FALSE(PathLeavesFolder(U(manifestPath)));
        // Building the launcher's File from the manifest path and hash must not throw.
        EXPECT_NO_THROW(File(false, false, U(manifestPath), item.hash, 0));
    }
};

TEST_F(PublishTest, WritesTheTreeTheLauncherExpects) {
    const std::map<std::string, std::string> files = {
        {"a.txt", "hello\n"},
        {"data/ui/a.pak", Pattern(300000, 1)},
        {"my folder/file one.txt", "spaces in names\n"},
        {"données/été.txt", "non-ASCII names\n"},
        {"empty.dat", ""},
        {"bin/core.so", Pattern(5000, 2)},
        {"bin/sub/deep.so", Pattern(7000, 3)},
        {"config/user.ini", "volume=3\n"},
        {"Korvessa.exe", Pattern(20000, 4)},
    };
    for (const auto& [rel, content] : files) Write(rel, content);

    const ProcessResult r =
        Packsmith({"publish", client_, server_, "--timestamp", "5A1B2C3D", "--self", "Korvessa.exe",
                   "--critical", "bin/*", "--once", "*.ini", "--jobs", "3"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The count of nine includes Korvessa.exe, which is listed as self and not among the eight
    // entries.
    EXPECT_NE(r.out.find("published 9 file(s)"), std::string::npos) << r.out;

    const Published p = ReadManifest(dir_.Join("server/files.xml"));
    EXPECT_EQ(p.rootName, "files");
    ASSERT_GE(p.childNames.size(), 2u);
    EXPECT_EQ(p.childNames[0], "info");
    EXPECT_EQ(p.timestamp, "5A1B2C3D");
    // ParseTimestamp reads the text as hexadecimal, so 5A1B2C3D gives 0x5A1B2C3D.
    EXPECT_EQ(ParseTimestamp(p.timestamp), 0x5A1B2C3D);
    EXPECT_EQ(p.childNames[1], "self");
    EXPECT_EQ(p.selfPath, "Korvessa.exe");
    ASSERT_TRUE(p.self);
    ExpectEntryMatches(p.selfPath, *p.self, files.at("Korvessa.exe"));

    // The expected list is in byte order, uses backslashes, and leaves out Korvessa.exe, which
    // appears only as self.
    const std::vector<std::string> expectedOrder = {
        "a.txt",           "bin\\core.so",     "bin\\sub\\deep.so", "config\\user.ini",
        "data\\ui\\a.pak", "données\\été.txt", "empty.dat",         "my folder\\file one.txt",
    };
    EXPECT_EQ(p.order, expectedOrder);  // sorted, self not repeated
    for (const auto& [path, item] : p.entries) {
        ExpectEntryMatches(path, item, files.at(Slashes(path)));
    }
    EXPECT_EQ(p.entries.at("bin\\core.so").element, "critical");
    EXPECT_EQ(p.entries.at("bin\\sub\\deep.so").element, "critical");  // "*" crosses "/"
    EXPECT_EQ(p.entries.at("a.txt").element, "file");
    EXPECT_TRUE(p.entries.at("config\\user.ini").once);
    EXPECT_FALSE(p.entries.at("a.txt").once);

    // download.php is the one in server/, and nothing temporary is left behind.
    EXPECT_EQ(ServerFile("download.php"), ReadSource("server/download.php"));
    // A successful run must leave no temporary file in the server folder. Any name containing tmp
    // counts as one.
    for (const std::string& f : FilesUnder(server_)) {
        EXPECT_EQ(f.find("tmp"), std::string::npos) << f;
    }
}

// Without --timestamp the timestamp is the current Unix time in upper-case hex. It must lie
// between the time read before the run and 60 seconds after it.
TEST_F(PublishTest, DefaultTimestampIsTheCurrentUnixTimeInHex) {
    Write("a.txt", "a");
    const long long before = static_cast<long long>(std::time(nullptr));
    const ProcessResult r = Packsmith({"publish", client_, server_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Published p = ReadManifest(dir_.Join("server/files.xml"));
    ASSERT_FALSE(p.timestamp.empty());
    EXPECT_EQ(p.timestamp.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    const long long value = ParseTimestamp(p.timestamp);
    EXPECT_GE(value, before);
    EXPECT_LE(value, before + 60);
    EXPECT_EQ(p.childNames.size(), 2u);  // info and one file: no self without --self
}

// The first run publishes five files. Before the second run, two of them change, a folder is
// removed and one file is added. Only the two keep/ files are reused. grows.txt changed size.
// same-size.txt kept its size but got a later modification time, so size alone must not mark a
// file as unchanged.
TEST_F(PublishTest, RepublishReusesUnchangedFilesAndRemovesStaleOnes) {
    Write("keep/one.txt", Pattern(4000, 5));
    Write("keep/two.txt", Pattern(5000, 6));
    Write("grows.txt", "short");
    Write("same-size.txt", "AAAA");
    Write("old/folder/gone.txt", "bye");
    ASSERT_EQ(Packsmith({"publish", client_, server_, "--timestamp", "10"}).exitCode, 0);
    // Inode and modification time of a reused .bz2 are captured here to show later that it was not
    // rewritten.
    const ino_t one = Inode(dir_.Join("server/keep/one.txt.bz2"));
    const ino_t two = Inode(dir_.Join("server/keep/two.txt.bz2"));
    const auto oneTime = fs::last_write_time(dir_.Join("server/keep/one.txt.bz2"));

    Write("grows.txt", "much longer now");
    Write("same-size.txt", "BBBB");
    // Same size, later modification time: must not be taken for unchanged.
    fs::last_write_time(
        dir_.Join("client/same-size.txt"),
        fs::last_write_time(dir_.Join("client/same-size.txt")) + std::chrono::seconds(5));
    fs::remove_all(dir_.Join("client/old"));
    Write("new.txt", "new");

    const ProcessResult r = Packsmith({"publish", client_, server_, "--timestamp", "11"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The summary text is matched with its spacing, so two reused means exactly the two keep/
    // files.
    EXPECT_NE(r.out.find("reused:     2,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("stale .bz2 removed: 1"), std::string::npos) << r.out;

    EXPECT_EQ(Inode(dir_.Join("server/keep/one.txt.bz2")), one);
    EXPECT_EQ(Inode(dir_.Join("server/keep/two.txt.bz2")), two);
    EXPECT_EQ(fs::last_write_time(dir_.Join("server/keep/one.txt.bz2")), oneTime);
    EXPECT_FALSE(dir_.Exists("server/old/folder/gone.txt.bz2"));
    EXPECT_FALSE(dir_.Exists("server/old"));  // emptied folders go too

    const Published p = ReadManifest(dir_.Join("server/files.xml"));
    EXPECT_EQ(p.timestamp, "11");
    const std::vector<std::string> expected = {"grows.txt", "keep\\one.txt", "keep\\two.txt",
                                               "new.txt", "same-size.txt"};
    EXPECT_EQ(p.order, expected);
    ExpectEntryMatches("grows.txt", p.entries.at("grows.txt"), "much longer now");
    ExpectEntryMatches("same-size.txt", p.entries.at("same-size.txt"), "BBBB");
    ExpectEntryMatches("keep\\one.txt", p.entries.at("keep\\one.txt"), Pattern(4000, 5));
    ExpectEntryMatches("new.txt", p.entries.at("new.txt"), "new");

    // A third run with nothing changed reuses everything; --force reuses nothing.
    const ProcessResult again = Packsmith({"publish", client_, server_, "--timestamp", "12"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    // Five entries now exist and nothing changed since the second run, so all five are reused.
    EXPECT_NE(again.out.find("reused:     5,"), std::string::npos) << again.out;
    const ProcessResult forced =
        Packsmith({"publish", client_, server_, "--timestamp", "13", "--force"});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_NE(forced.out.find("reused:     0,"), std::string::npos) << forced.out;
}

// The client file is unchanged, but its .bz2 on the server was replaced with other bytes. The
// second run must make it again rather than reuse it, and the new entry must match the source.
TEST_F(PublishTest, ABz2ThatWasTamperedWithIsMadeAgain) {
    Write("a.txt", Pattern(3000, 7));
    ASSERT_EQ(Packsmith({"publish", client_, server_, "--timestamp", "1"}).exitCode, 0);
    dir_.WriteFile("server/a.txt.bz2", "truncated");
    const ProcessResult r = Packsmith({"publish", client_, server_, "--timestamp", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("reused:     0,"), std::string::npos) << r.out;
    const Published p = ReadManifest(dir_.Join("server/files.xml"));
    ExpectEntryMatches("a.txt", p.entries.at("a.txt"), Pattern(3000, 7));
}

TEST_F(PublishTest, ACacheLineLeavingTheServerFolderRemovesNothing) {
    Write("a.txt", "a");
    ASSERT_EQ(Packsmith({"publish", client_, server_, "--timestamp", "1"}).exitCode, 0);
    dir_.WriteFile("victim.bz2", "precious");
    std::string cache = ServerFile(".packsmith-cache");
    cache += "../victim\t1\t1\td41d8cd98f00b204e9800998ecf8427e\t8\n";
    cache += "/tmp/victim\t1\t1\td41d8cd98f00b204e9800998ecf8427e\t8\n";
    dir_.WriteFile("server/.packsmith-cache", cache);
    const ProcessResult r = Packsmith({"publish", client_, server_, "--timestamp", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(dir_.ReadFile("victim.bz2"), "precious");
}

// Sixty files sit in six folders, f0 to f5. Their sizes run from 0 to 59 × 997 = 58,823 bytes, and
// they are compressed on four threads. Every entry must still match its own source.
TEST_F(PublishTest, ManyFilesOnSeveralThreads) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < 60; ++i) {
        // "f" + std::to_string(...) draws a false -Wrestrict from GCC 12 at -O3.
        files[std::string("f").append(std::to_string(i / 10)) + "/n" + std::to_string(i) + ".bin"] =
            Pattern(static_cast<size_t>(i) * 997, static_cast<unsigned>(i));
    }
    for (const auto& [rel, content] : files) Write(rel, content);
    const ProcessResult r = Packsmith({"publish", client_, server_, "--jobs", "4"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Published p = ReadManifest(dir_.Join("server/files.xml"));
    ASSERT_EQ(p.entries.size(), files.size());
    for (const auto& [path, item] : p.entries) {
        ExpectEntryMatches(path, item, files.at(Slashes(path)));
    }
}

// A link to a file is published under the link's name with the target's content. A link to a
// folder and a broken link are skipped with warnings on stderr naming them, and the run still
// succeeds.
TEST_F(PublishTest, LinksToFilesArePublishedLinksToFoldersSkipped) {
    Write("real/a.txt", "through a link");
    dir_.WriteFile("elsewhere/b.txt", "outside");
    fs::create_symlink(dir_.Join("client/real/a.txt"), dir_.Join("client/link.txt"));
    fs::create_directory_symlink(dir_.Join("elsewhere"), dir_.Join("client/linked-folder"));
    fs::create_symlink(dir_.Join("nowhere"), dir_.Join("client/broken"));
    const ProcessResult r = Packsmith({"publish", client_, server_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("linked-folder"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("broken"), std::string::npos) << r.err;
    const Published p = ReadManifest(dir_.Join("server/files.xml"));
    const std::vector<std::string> expected = {"link.txt", "real\\a.txt"};
    EXPECT_EQ(p.order, expected);
    ExpectEntryMatches("link.txt", p.entries.at("link.txt"), "through a link");
}

struct UsageCase {
    const char* name;
    // "C" and "S" stand for the client and server folders, "C/S" for a folder inside
    // the client folder, "P" for the folder that holds the client folder.
    std::vector<std::string> args;
};

// Lets gtest show a parameter by its name instead of its raw bytes.
void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << c.name;
}

// Inherits PublishTest so each case has its own client and server folders.
class PublishUsageTest : public PublishTest, public ::testing::WithParamInterface<UsageCase> {};

// The placeholders are swapped for real folders. The run must then exit 2 with a usage line on
// stderr and nothing on stdout, and create no manifest in either folder and no nested server
// folder.
TEST_P(PublishUsageTest, ExitsWithTwoAndAUsageLine) {
    Write("a.txt", "a");
    std::vector<std::string> args;
    for (const std::string& a : GetParam().args) {
        args.push_back(a == "C"     ? client_
                       : a == "S"   ? server_
                       : a == "C/S" ? client_ + "/s"
                       : a == "P"   ? dir_.Path()
                                    : a);
    }
    const ProcessResult r = Packsmith(args);
    EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_FALSE(dir_.Exists("server/files.xml"));
    EXPECT_FALSE(dir_.Exists("client/files.xml"));
    EXPECT_FALSE(dir_.Exists("client/s"));
}

// The cases cover a missing or unknown command, wrong folder counts, bad options and option
// values, and server and client folders that are the same or nested either way.
INSTANTIATE_TEST_SUITE_P(
    Arguments, PublishUsageTest,
    ::testing::Values(
        UsageCase{"NoCommand", {}}, UsageCase{"UnknownCommand", {"frobnicate"}},
        UsageCase{"NoFolders", {"publish"}}, UsageCase{"OneFolder", {"publish", "C"}},
        UsageCase{"ThreeFolders", {"publish", "C", "S", "extra"}},
        UsageCase{"UnknownOption", {"publish", "C", "S", "--bogus"}},
        UsageCase{"TimestampWithPrefix", {"publish", "C", "S", "--timestamp", "0x1F"}},
        UsageCase{"TimestampNotHex", {"publish", "C", "S", "--timestamp", "12G"}},
        UsageCase{"TimestampTooLong", {"publish", "C", "S", "--timestamp", "12345678901234567"}},
        UsageCase{"TimestampEmpty", {"publish", "C", "S", "--timestamp="}},
        UsageCase{"TimestampTwice", {"publish", "C", "S", "--timestamp", "1", "--timestamp", "2"}},
        UsageCase{"SelfWithoutValue", {"publish", "C", "S", "--self"}},
        UsageCase{"SelfLeavingClient", {"publish", "C", "S", "--self", "../a.txt"}},
        UsageCase{"SelfAbsolute", {"publish", "C", "S", "--self", "/bin/sh"}},
        UsageCase{"EmptyGlob", {"publish", "C", "S", "--critical", ""}},
        UsageCase{"JobsZero", {"publish", "C", "S", "--jobs", "0"}},
        UsageCase{"FlagWithValue", {"publish", "C", "S", "--force=yes"}},
        UsageCase{"ServerIsClient", {"publish", "C", "C"}},
        UsageCase{"ServerInsideClient", {"publish", "C", "C/S"}},
        UsageCase{"ClientInsideServer", {"publish", "C", "P"}}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

// Each way of asking for help prints the usage to stdout, exits 0 and writes nothing to stderr.
// The publish help also names the --critical option and FNM_PATHNAME.
TEST_F(PublishTest, HelpIsPrintedWithExitZero) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                                 {"-h"},
                                                 {"help"},
                                                 {"publish", "--help"},
                                                 {"help", "publish"}}) {
        const ProcessResult r = Packsmith(args);
        EXPECT_EQ(r.exitCode, 0) << args.front() << r.err;
        EXPECT_NE(r.out.find("usage: packsmith"), std::string::npos) << r.out;
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
    const ProcessResult r = Packsmith({"publish", "--help"});
    EXPECT_NE(r.out.find("--critical GLOB"), std::string::npos);
    EXPECT_NE(r.out.find("FNM_PATHNAME"), std::string::npos);
}

struct NameCase {
    const char* name;
    std::string file;  // relative path in the client folder, "/" separators
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.name;
}

class UnpublishableNameTest : public PublishTest, public ::testing::WithParamInterface<NameCase> {};

// A client file with an unpublishable name stops the run with exit 1 before files.xml is written.
// stderr must name the client folder and contain the first two characters of the file's base name.
TEST_P(UnpublishableNameTest, ExitsWithOneNamingTheFile) {
    Write("fine.txt", "fine");
    Write(GetParam().file, "x");
    const ProcessResult r = Packsmith({"publish", client_, server_});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("packsmith: cannot publish '" + client_ + "/"), std::string::npos)
        << r.err;
    const std::string base = fs::path(GetParam().file).filename().string();
    EXPECT_NE(r.err.find(base.substr(0, 2)), std::string::npos) << r.err;
    EXPECT_FALSE(dir_.Exists("server/files.xml"));
}

// Each name holds a character packsmith refuses (backslash, colon, semicolon or a tab) or a byte
// that is not valid UTF-8. One case puts the backslash in a folder name instead.
INSTANTIATE_TEST_SUITE_P(Names, UnpublishableNameTest,
                         ::testing::Values(NameCase{"Backslash", "data/a\\b.txt"},
                                           NameCase{"Colon", "c:d.txt"},
                                           NameCase{"Semicolon", "semi;colon.txt"},
                                           NameCase{"BackslashInFolder", "we\\ird/x.txt"},
                                           NameCase{"ControlCharacter", "ta\tb.txt"},
                                           NameCase{"InvalidUtf8", std::string("la\xE9tin1.txt")}),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                             return std::string(info.param.name);
                         });

// Failures found while running, not in the arguments, exit 1: a missing client folder, a --self
// file that does not exist, and a clash where x.bz2 would be both the archive of x and a folder
// holding y's archive.
TEST_F(PublishTest, RuntimeFailuresExitWithOne) {
    Write("a.txt", "a");
    ProcessResult r = Packsmith({"publish", dir_.Join("missing"), server_});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("packsmith: cannot read '" + dir_.Join("missing") +
                         "': No such file or directory"),
              std::string::npos)
        << r.err;

    r = Packsmith({"publish", client_, server_, "--self", "NotThere.exe"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("NotThere.exe"), std::string::npos) << r.err;

    // A .bz2 would need a folder where another .bz2 lies.
    Write("x", "file x");
    Write("x.bz2/y", "file y");
    r = Packsmith({"publish", client_, server_});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("x.bz2"), std::string::npos) << r.err;
    EXPECT_FALSE(dir_.Exists("server/files.xml"));
}

// An exclusive flock is held on the server folder. A second publish must refuse with exit 1 and
// write no manifest. Once the lock is released, the same publish succeeds.
TEST_F(PublishTest, TwoPublishesIntoOneServerFolderDoNotMix) {
    Write("a.txt", "a");
    fs::create_directories(server_);
    const int fd = ::open(server_.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);  // as a running publish holds it
    const ProcessResult r = Packsmith({"publish", client_, server_});
    ::close(fd);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("another packsmith publish is working on"), std::string::npos) << r.err;
    EXPECT_FALSE(dir_.Exists("server/files.xml"));
    EXPECT_EQ(Packsmith({"publish", client_, server_}).exitCode, 0);
}

// Names in a client folder come from whoever filled it. U+009B is a
// one-character CSI, and "\xc2\x9d" an OSC that retitles the terminal; both are
// valid UTF-8 and publishable, so they reach the warnings and the compression.
TEST_F(PublishTest, NamesReachTheTerminalEscaped) {
    const std::string name =
        "a\xc2\x9b"
        "2J\xc2\x9d"
        "0Xowned.txt";
    // The expected text shows each of the two characters as a backslash-u escape with four hex
    // digits.
    const std::string shown = "a\\u009b2J\\u009d0Xowned.txt";
    Write(name, "data");
    // A broken link named l plus the same name makes packsmith print that name in a warning.
    fs::create_symlink(dir_.Join("nowhere"), dir_.Join("client/l" + name));
    // The compression cannot write its temporary file where a folder stands.
    fs::create_directories(dir_.Join("server/" + name + ".bz2.packsmith-tmp"));
    // The run exits 1 because of that folder. Both the broken-link warning and the write error
    // must show the name escaped, and neither raw character may appear anywhere on stderr.
    const ProcessResult r = Packsmith({"publish", client_, server_});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(
        r.err.find("warning: skipping '" + client_ + "/l" + shown + "': broken symbolic link"),
        std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("cannot write '" + server_ + "/" + shown +
                         ".bz2.packsmith-tmp': Is a directory"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("\xc2\x9b"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("\xc2\x9d"), std::string::npos) << r.err;
}

TEST_F(PublishTest, AnUnreadableFileExitsWithOne) {
    // root can read a file whatever its permissions, so the test runs only for another user. A
    // file with no permissions must stop the run with exit 1 and the system's error text.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    Write("secret.txt", "s");
    fs::permissions(dir_.Join("client/secret.txt"), fs::perms::none);
    const ProcessResult r = Packsmith({"publish", client_, server_});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot read '" + client_ + "/secret.txt': Permission denied"),
              std::string::npos)
        << r.err;
}

// The pieces under the command.

TEST(PublishPiecesTest, GlobsMatchAcrossFolders) {
    using packsmith::GlobMatches;
    EXPECT_TRUE(GlobMatches("*.exe", "Korvessa.exe"));
    EXPECT_TRUE(GlobMatches("*.exe", "bin/tools/x.exe"));
    EXPECT_TRUE(GlobMatches("bin/*", "bin/a/b.so"));
    EXPECT_TRUE(GlobMatches("*", ".hidden/x"));
    EXPECT_FALSE(GlobMatches("bin/*", "data/bin/a"));
    EXPECT_FALSE(GlobMatches("*.exe", "a.exe.bak"));
    EXPECT_TRUE(GlobMatches("data/?.pak", "data/a.pak"));
}

TEST(PublishPiecesTest, TimestampsAreOneToSixteenHexDigits) {
    using packsmith::IsValidTimestamp;
    // Digits of either case are accepted, but CurrentTimestamp writes upper-case digits only.
    EXPECT_TRUE(IsValidTimestamp("0"));
    EXPECT_TRUE(IsValidTimestamp("5a1B2c3D"));
    EXPECT_TRUE(IsValidTimestamp("FFFFFFFFFFFFFFFF"));
    EXPECT_FALSE(IsValidTimestamp(""));
    EXPECT_FALSE(IsValidTimestamp("0x10"));
    EXPECT_FALSE(IsValidTimestamp("12345678901234567"));
    EXPECT_FALSE(IsValidTimestamp(" 1"));
    const std::string now = packsmith::CurrentTimestamp();
    EXPECT_TRUE(IsValidTimestamp(now));
    EXPECT_EQ(now.find_first_not_of("0123456789ABCDEF"), std::string::npos);
}

TEST(PublishPiecesTest, UnpublishableReasons) {
    using packsmith::UnpublishableReason;
    // Refused: backslash, colon, semicolon, control characters including DEL, overlong UTF-8 and
    // surrogates, components of .., a leading or doubled slash, and the empty path. Spaces, dots
    // and non-ASCII letters pass.
    EXPECT_FALSE(UnpublishableReason("a.txt"));
    EXPECT_FALSE(UnpublishableReason("my dir/été 2.txt"));
    EXPECT_FALSE(UnpublishableReason(".hidden/x"));
    EXPECT_TRUE(UnpublishableReason("a\\b"));
    EXPECT_TRUE(UnpublishableReason("a:b"));
    EXPECT_TRUE(UnpublishableReason("a;b"));
    EXPECT_TRUE(UnpublishableReason("a\nb"));
    EXPECT_TRUE(UnpublishableReason("a\x7F"));
    EXPECT_TRUE(UnpublishableReason("\xC0\xAF"));      // overlong "/"
    EXPECT_TRUE(UnpublishableReason("\xED\xA0\x80"));  // a surrogate
    EXPECT_TRUE(UnpublishableReason("../a"));
    EXPECT_TRUE(UnpublishableReason("/a"));
    EXPECT_TRUE(UnpublishableReason("a//b"));
    EXPECT_TRUE(UnpublishableReason(""));
    // What the launcher refuses in a manifest: publishing it would stop every
    // player's update.
    EXPECT_TRUE(UnpublishableReason("qt.conf"));
    // The same file name deeper down, under launcher-runtime/plugins, is accepted.
    EXPECT_TRUE(UnpublishableReason("platforms/libqxcb.so"));
    EXPECT_TRUE(UnpublishableReason("update.sh"));
    EXPECT_FALSE(UnpublishableReason("launcher-runtime/plugins/platforms/libqxcb.so"));
    EXPECT_FALSE(UnpublishableReason("korvessa-launcher"));
}

TEST(PublishPiecesTest, ParseArgsSplitsOptionsAndPositionals) {
    using packsmith::ParseArgs;
    using packsmith::UsageError;
    // As the test uses them, each spec is a name, whether it takes a value, and whether it may
    // repeat: --one takes one value, --many may repeat, and --flag takes none.
    const std::vector<packsmith::OptionSpec> optionList = {
        {"--one", true, false}, {"--many", true, true}, {"--flag", false, false}};
    // A value comes after = or as the next argument. -- ends the options so --b is positional, and
    // a lone - is positional too.
    const auto p = ParseArgs({"a", "--one=1", "--many", "x", "--flag", "--many", "y", "--", "--b"},
                             optionList);
    EXPECT_EQ(p.positional, (std::vector<std::string>{"a", "--b"}));
    EXPECT_EQ(p.Value("--one"), "1");
    EXPECT_EQ(p.Values("--many"), (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(p.Has("--flag"));
    EXPECT_FALSE(p.help);
    EXPECT_TRUE(ParseArgs({"-h"}, optionList).help);
    EXPECT_EQ(ParseArgs({"-"}, optionList).positional, std::vector<std::string>{"-"});
    // Each of these throws UsageError: a value option with no value, a non-repeating option given
    // twice, a value on a flag, and an unknown option.
    EXPECT_THROW(ParseArgs({"--one"}, optionList), UsageError);
    EXPECT_THROW(ParseArgs({"--one", "1", "--one", "2"}, optionList), UsageError);
    EXPECT_THROW(ParseArgs({"--flag=1"}, optionList), UsageError);
    EXPECT_THROW(ParseArgs({"--other"}, optionList), UsageError);
}

// Just over 3 MiB is fed in pieces of 1 byte, 4 KiB, 700,001 bytes, and all at once. The bytewise
// run covers only the first 5000 bytes. Each result must be one stream that decompresses to the
// input, with TotalOut equal to the bytes appended.
TEST(BzCompressorTest, StreamsInPiecesToOneStream) {
    const std::string source = Pattern(3 * 1024 * 1024 + 17, 9);
    for (const size_t piece : {size_t{1}, size_t{4096}, size_t{700001}, source.size()}) {
        SCOPED_TRACE(piece);
        BzCompressor bz;
        ASSERT_TRUE(bz.Init(9));
        std::string out;
        const size_t limit = piece == 1 ? 5000 : source.size();  // bytewise only for a prefix
        const std::string_view input = std::string_view(source).substr(0, limit);
        for (size_t i = 0; i < input.size(); i += piece) {
            ASSERT_TRUE(bz.Compress(input.substr(i, piece), out));
        }
        ASSERT_TRUE(bz.Finish(out));
        EXPECT_FALSE(bz.Active());
        EXPECT_EQ(bz.TotalOut(), out.size());
        std::string back;
        ASSERT_TRUE(BzDecompressAll(out, back));
        EXPECT_EQ(back, input);
    }
}

// Compress fails before Init. A compressor finished with no input gives the same bytes as one-shot
// BzCompress of an empty string, and decompressing them replaces back's old content with nothing.
// After Finish the object can be initialised again with block size 1, while 0 is refused.
TEST(BzCompressorTest, EmptyInputAndReuse) {
    BzCompressor bz;
    std::string out;
    EXPECT_FALSE(bz.Compress("x", out));  // not initialised
    ASSERT_TRUE(bz.Init());
    ASSERT_TRUE(bz.Finish(out));
    std::string back = "junk";
    ASSERT_TRUE(BzDecompressAll(out, back));
    EXPECT_TRUE(back.empty());
    std::string one;
    ASSERT_TRUE(BzCompress("", one));
    EXPECT_EQ(out, one);  // the same stream the one-shot compressor makes

    out.clear();
    ASSERT_TRUE(bz.Init(1));
    ASSERT_TRUE(bz.Compress("second stream", out));
    ASSERT_TRUE(bz.Finish(out));
    ASSERT_TRUE(BzDecompressAll(out, back));
    EXPECT_EQ(back, "second stream");
    EXPECT_FALSE(bz.Init(0));  // an invalid block size
}

}  // namespace
}  // namespace korv::test
