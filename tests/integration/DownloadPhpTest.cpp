// server/download.php under PHP's built-in server, asked the way the launcher
// asks (libcurl through Units/Curl.h): batches come back as .bz2 streams back to
// back, refused and missing names end the body with a readable line, and a
// folder published by packsmith serves what its files.xml promises.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <random>
#include <string>
#include <vector>

#include "Units/Bzip.h"
#include "Units/Curl.h"
#include "Units/DownloadPlan.h"
#include "Units/Manifest.h"
#include "Units/Md5.h"
#include "tests/support/PhpServer.h"
#include "tests/support/Subprocess.h"
#include "tests/support/TempDir.h"

namespace korv::test {
namespace {

namespace fs = std::filesystem;

// Reads the file in binary mode from the folder named by KORV_SOURCE_DIR, so the script is copied
// byte for byte. A file that cannot be opened throws instead of yielding an empty string, so a
// missing script stops setup rather than serving an empty download.php.
std::string SourceFile(const std::string& rel) {
    std::ifstream in(std::string(KORV_SOURCE_DIR) + "/" + rel, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + rel);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every fixture .bz2 file and every posted list goes through here as one complete bzip2 stream; a
// failed compression throws rather than handing an empty or partial stream to a test.
std::string Bz(std::string_view text) {
    std::string out;
    if (!BzCompress(text, out)) throw std::runtime_error("BzCompress failed");
    return out;
}

// ok only says the transfer itself completed; refusals such as 400 and 405 still give ok with the
// code in status, so tests check both.
struct HttpResult {
    bool ok = false;  // libcurl's transfer succeeded
    std::string error;
    int status = 0;
    std::string headers;  // of the last response
    std::string body;

    // The value of the first header of that name (compared without case).
    std::string Header(const std::string& name) const {
        // Lowercases a copy so the search ignores case. Lowercasing keeps every offset, so
        // positions found in the copy are used to cut the value from the original headers with its
        // case intact.
        const std::string lower = [&] {
            std::string h = headers;
            for (char& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return h;
        }();
        std::string key = name + ":";
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Searching for "\n" plus "name:" means a match must begin a line, so the status line and
        // text inside other values never match. Example: "HTTP/1.1 200 OK\r\nContent-Type:
        // text/plain\r\n" with "content-type" finds the "\n", skips the colon and the space, and
        // stops at "\r", giving "text/plain".
        const size_t at = lower.find("\n" + key);
        if (at == std::string::npos) return {};
        // at + 1 steps over the newline; key.size() includes the colon.
        size_t start = at + 1 + key.size();
        while (start < headers.size() && headers[start] == ' ') ++start;
        // With no CR or LF after the value, end is npos and substr returns the rest of the
        // headers.
        const size_t end = headers.find_first_of("\r\n", start);
        return headers.substr(start, end - start);
    }
};

// Has the libcurl write-callback shape. It appends size * count bytes to the std::string passed as
// userdata and returns that same count, which libcurl takes as success; any other count would
// abort the transfer.
size_t Append(char* data, size_t size, size_t count, void* userdata) {
    static_cast<std::string*>(userdata)->append(data, size * count);
    return size * count;
}

// GET, or POST with the given urlencoded body.
HttpResult Request(const std::string& url, const std::optional<std::string>& fields) {
    // Without fields the request is a GET; with them, the urlencoded body is posted. Body bytes
    // and header lines go through Append into separate strings.
    CurlEasy curl;
    HttpResult r;
    std::string rawHeaders;
    curl.SetUrl(url);
    curl.SetWrite(Append, &r.body);
    curl.SetHeader(Append, &rawHeaders);
    std::string post;
    if (fields) {
        post = *fields;
        curl.SetPost(post);
    }
    r.ok = curl.Perform();
    r.error = curl.LastError();
    // The last status line ("HTTP/1.1 100 Continue" may come first).
    const size_t last = rawHeaders.rfind("HTTP/");
    // Cutting at the last "HTTP/" keeps only the final response's block, so Header never sees an
    // interim reply. The status is parsed after the first space: "HTTP/1.1 405 Method Not Allowed"
    // gives 405. It stays 0 when no status line arrived.
    if (last != std::string::npos) {
        r.headers = rawHeaders.substr(last);
        const size_t space = r.headers.find(' ');
        if (space != std::string::npos) r.status = std::atoi(r.headers.c_str() + space + 1);
    }
    return r;
}

// The form body the launcher sends for a list of names.
std::string BatchFields(const std::string& list) {
    // The ";"-separated list is bzip2-compressed, then percent-escaped as the value of the form
    // field "files".
    return "files=" + CurlEscape(Bz(list));
}

// Splits a batch body the way the launcher reads it: one bzip2 stream after the
// other; what follows the last complete stream is returned in tail.
std::vector<std::string> DecodeStreams(const std::string& body, std::string& tail) {
    // Each pass needs the bzip2 magic "BZh" at offset, decodes one stream from there, and advances
    // offset by TotalIn, the bytes that stream used. Example: Bz("alpha\n") followed by
    // "download.php: no such file: nope.bz2\n" gives one file, and the text line becomes tail.
    std::vector<std::string> files;
    size_t offset = 0;
    while (offset < body.size() && body.compare(offset, 3, "BZh") == 0) {
        BzDecompressor d;
        if (!d.Init()) break;
        d.SetInput(body.data() + offset, body.size() - offset);
        std::string out;
        char buf[65536];
        int r = BZ_OK_;
        while (r == BZ_OK_) {
            size_t produced = 0;
            r = d.Decompress(buf, sizeof buf, produced);
            out.append(buf, produced);
            // An OK result with no output and no input left means the stream stopped early.
            // Breaking here prevents an endless loop; r is then not stream end, so decoding stops
            // and the partial stream stays in tail.
            if (r == BZ_OK_ && produced == 0 && d.InputLeft() == 0) break;
        }
        if (r != BZ_STREAM_END_) break;
        files.push_back(out);
        // Only a stream that reached its end advances offset. A corrupt or truncated stream is
        // left whole in tail rather than dropped.
        offset += d.TotalIn();
    }
    tail = body.substr(offset);
    return files;
}

// 1,048,576 bytes; the size bounds below are multiples of it.
constexpr size_t kMiB = 1024 * 1024;

class DownloadPhpTest : public ::testing::Test {
  protected:
    // gtest runs this once per test suite using the fixture, and TearDownTestSuite undoes it, so
    // each suite gets a fresh folder and server. The .bz2 files hold compressed bytes, which the
    // server should pass through unchanged.
    static void SetUpTestSuite() {
        ASSERT_TRUE(CurlGlobalInit());
        root_ = std::make_unique<TempDir>("korv-downloadphp-");
        TempDir& t = *root_;
        // Placed in the served folder, so the PHP built-in server runs it at <base>/download.php.
        t.WriteFile("www/download.php", SourceFile("server/download.php"));
        t.WriteFile("www/a.txt.bz2", Bz("alpha\n"));
        t.WriteFile("www/data/b.pak.bz2", Bz(std::string(100000, 'b') + "end"));
        t.WriteFile("www/my dir/\xC3\xBC.txt.bz2", Bz("u umlaut\n"));
        // A directory with a .bz2 name, for the case where such a name gives "no such file".
        fs::create_directories(t.Join("www/dir.bz2"));
        // Outside the served folder.
        t.WriteFile("x.bz2", "SECRET-x");
        t.WriteFile("outside/secret.bz2", "SECRET-outside");
        // leak.bz2 links to a file outside www, and out links to a whole folder outside it.
        // alias.bz2 is a relative link resolving to a.txt.bz2 inside www, so only that one should
        // be served.
        fs::create_symlink(t.Join("x.bz2"), t.Join("www/leak.bz2"));
        fs::create_directory_symlink(t.Join("outside"), t.Join("www/out"));
        fs::create_symlink("a.txt.bz2", t.Join("www/alias.bz2"));  // stays inside
        // Sizes around the batch bounds; sparse, so they cost no disk.
        for (const auto& [name, size] :
             std::vector<std::pair<std::string, uintmax_t>>{{"big/20mb.bin.bz2", 20'000'000},
                                                            {"big/over.bz2", 10'485'761},
                                                            {"big/q1.bz2", 8 * kMiB},
                                                            {"big/q2.bz2", 8 * kMiB},
                                                            {"big/q3.bz2", 8 * kMiB},
                                                            {"big/q4.bz2", 8 * kMiB}}) {
            // Each file is created empty, then extended with resize_file. over.bz2 is 10 MiB plus
            // one byte (10,485,761), just past the per-file bound. The q files are 8 MiB each,
            // under that bound alone but 32 MiB together, past the 30 MiB total. 20mb.bin.bz2
            // (20,000,000 bytes) is far past the per-file bound.
            t.WriteFile("www/" + name, "");
            fs::resize_file(t.Join("www/" + name), size);
        }
        // A limit well below what an unbounded decompression of the lists in
        // DownloadPhpLimitTest would take.
        server_ = std::make_unique<PhpServer>(t.Join("www"),
                                              std::vector<std::string>{"-d", "memory_limit=64M"});
    }
    // The server is released before the folder it serves, and libcurl is cleaned up last, matching
    // the init in SetUpTestSuite.
    static void TearDownTestSuite() {
        server_.reset();
        root_.reset();
        CurlGlobalCleanup();
    }

    // Returns the raw stored bytes of a served file, which is exactly what a batch body must
    // repeat.
    static std::string File(const std::string& rel) { return root_->ReadFile("www/" + rel); }
    static std::string Url(const std::string& path) { return server_->BaseUrl() + path; }

    // Static, so every test in a suite shares one folder and one running server.
    static std::unique_ptr<TempDir> root_;
    static std::unique_ptr<PhpServer> server_;
};

std::unique_ptr<TempDir> DownloadPhpTest::root_;
std::unique_ptr<PhpServer> DownloadPhpTest::server_;

struct BatchCase {
    const char* name;
    // Names use the launcher's separators: ";" between names and "\\" inside paths, while
    // expectedFiles uses the "/" of the disk.
    std::string list;                        // the names, before compression
    std::vector<std::string> expectedFiles;  // served files (www-relative), in order
    std::string expectedTail;                // what follows them
};

// gtest prints parameters with this, so failures show the case name instead of the struct's bytes.
void PrintTo(const BatchCase& c, std::ostream* os) {
    *os << c.name;
}

class DownloadPhpBatchTest : public DownloadPhpTest,
                             public ::testing::WithParamInterface<BatchCase> {};

// The expected body is the stored bytes of each expected file, in list order, followed by the
// expected error line. The status is 200 in every case, even when the body is only that line; the
// Content-Type tells the two shapes apart.
TEST_P(DownloadPhpBatchTest, AnswersAsTheLauncherExpects) {
    const BatchCase& c = GetParam();
    const HttpResult r = Request(Url("download.php"), BatchFields(c.list));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, 200);
    std::string expected;
    for (const std::string& f : c.expectedFiles) expected += File(f);
    expected += c.expectedTail;
    EXPECT_EQ(r.body, expected) << server_->Log();
    if (!c.expectedFiles.empty()) {
        EXPECT_EQ(r.Header("Content-Type"), "application/octet-stream");
        // The launcher's reading: one stream per file, then the error text if any.
        std::string tail;
        const std::vector<std::string> decoded = DecodeStreams(r.body, tail);
        EXPECT_EQ(decoded.size(), c.expectedFiles.size());
        EXPECT_EQ(tail, c.expectedTail);
    } else {
        EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
    }
}

// A bad name ends the body, and names after it are never served: in MissingFileEndsTheBody,
// data\b.pak.bz2 is not sent. Refused names are echoed as posted, with a control character shown
// as '?'. The last lambda names each instance after BatchCase::name.
INSTANTIATE_TEST_SUITE_P(
    Batches, DownloadPhpBatchTest,
    ::testing::Values(
        BatchCase{
            "TwoFilesBackToBack", "a.txt.bz2;data\\b.pak.bz2", {"a.txt.bz2", "data/b.pak.bz2"}, ""},
        BatchCase{"InListOrder", "data\\b.pak.bz2;a.txt.bz2", {"data/b.pak.bz2", "a.txt.bz2"}, ""},
        BatchCase{"SpaceAndNonAscii",
                  "my dir\\\xC3\xBC.txt.bz2;a.txt.bz2",
                  {"my dir/\xC3\xBC.txt.bz2", "a.txt.bz2"},
                  ""},
        BatchCase{"SlashesWorkToo", "data/b.pak.bz2", {"data/b.pak.bz2"}, ""},
        BatchCase{"LinkInsideTheFolder", "alias.bz2", {"a.txt.bz2"}, ""},
        BatchCase{"MissingFileEndsTheBody",
                  "a.txt.bz2;nope.bz2;data\\b.pak.bz2",
                  {"a.txt.bz2"},
                  "download.php: no such file: nope.bz2\n"},
        BatchCase{"MissingFirst",
                  "data\\gone.pak.bz2",
                  {},
                  "download.php: no such file: data\\gone.pak.bz2\n"},
        BatchCase{"FolderIsNoFile", "dir.bz2", {}, "download.php: no such file: dir.bz2\n"},
        BatchCase{"ParentFolder", "../x.bz2", {}, "download.php: refused name: ../x.bz2\n"},
        BatchCase{"ParentWithBackslashes",
                  "a.txt.bz2;data\\..\\..\\x.bz2",
                  {"a.txt.bz2"},
                  "download.php: refused name: data\\..\\..\\x.bz2\n"},
        BatchCase{
            "AbsolutePath", "/etc/passwd.bz2", {}, "download.php: refused name: /etc/passwd.bz2\n"},
        BatchCase{"AbsoluteWithBackslash",
                  "\\etc\\passwd.bz2",
                  {},
                  "download.php: refused name: \\etc\\passwd.bz2\n"},
        BatchCase{"NotBz2", "a.txt", {}, "download.php: refused name: a.txt\n"},
        BatchCase{
            "TheScriptItself", "download.php", {}, "download.php: refused name: download.php\n"},
        BatchCase{"DriveLetter", "C:\\x.bz2", {}, "download.php: refused name: C:\\x.bz2\n"},
        BatchCase{"ControlCharacter", "a\x01.bz2", {}, "download.php: refused name: a?.bz2\n"},
        BatchCase{"LinkLeavingTheFolder", "leak.bz2", {}, "download.php: refused name: leak.bz2\n"},
        BatchCase{"FolderLinkLeavingTheFolder",
                  "a.txt.bz2;out\\secret.bz2",
                  {"a.txt.bz2"},
                  "download.php: refused name: out\\secret.bz2\n"}),
    [](const ::testing::TestParamInfo<BatchCase>& info) { return std::string(info.param.name); });

// fields is posted as given, not through BatchFields, so a case can send plain text, an empty
// value, no "files" field, PHP's array form "files[]", or a cut-off stream.
struct BadRequestCase {
    const char* name;
    std::string fields;  // the whole urlencoded body
};

void PrintTo(const BadRequestCase& c, std::ostream* os) {
    *os << c.name;
}

class DownloadPhpBadRequestTest : public DownloadPhpTest,
                                  public ::testing::WithParamInterface<BadRequestCase> {};

// rfind with position 0 checks that the body starts with "download.php: ". The SECRET check shows
// that none of the outside files' bytes leak into an error answer.
TEST_P(DownloadPhpBadRequestTest, Answers400WithALine) {
    const HttpResult r = Request(Url("download.php"), GetParam().fields);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body.rfind("download.php: ", 0), 0u) << r.body;
    EXPECT_EQ(r.body.back(), '\n');
    EXPECT_EQ(r.body.find("SECRET"), std::string::npos);
}

// TruncatedBzip2 keeps only the first 20 bytes of a valid stream. EmptyList decompresses to ";", a
// list holding only empty names, and is refused as a bad request.
INSTANTIATE_TEST_SUITE_P(
    Requests, DownloadPhpBadRequestTest,
    ::testing::Values(BadRequestCase{"NotBzip2", "files=a.txt.bz2"},
                      BadRequestCase{"Empty", "files="}, BadRequestCase{"Absent", "other=1"},
                      BadRequestCase{"Array", "files[]=" + CurlEscape(Bz("a.txt.bz2"))},
                      BadRequestCase{"TruncatedBzip2",
                                     "files=" + CurlEscape(Bz("a.txt.bz2").substr(0, 20))},
                      BadRequestCase{"EmptyList", BatchFields(";")}),
    [](const ::testing::TestParamInfo<BadRequestCase>& info) {
        return std::string(info.param.name);
    });

struct LimitCase {
    const char* name;
    // A function pointer, so lists of megabytes are built only when their test runs, not when the
    // suite is instantiated. The captureless lambdas below convert to it.
    std::string (*list)();  // made on use: some are megabytes long
    int expectedStatus;
    std::string expectedBody;
};

void PrintTo(const LimitCase& c, std::ostream* os) {
    *os << c.name;
}

// A list of exactly that many bytes: "nope.bz2" (missing, so the answer says the
// list was accepted) and one long name.
std::string ListOfBytes(size_t size) {
    const std::string head = "nope.bz2;";
    const std::string tail = ".bz2";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// "nope.bz2" and then count - 1 names.
std::string ListOfNames(size_t count) {
    // count names in all. Example: 3 gives "nope.bz2;a.txt.bz2;a.txt.bz2"; count 0 still gives the
    // one name.
    std::string list = "nope.bz2";
    for (size_t i = 1; i < count; ++i) list += ";a.txt.bz2";
    return list;
}

const std::string kTooLarge = "download.php: the list of files is larger than 8 MiB\n";
const std::string kTooMany = "download.php: the list names more than 100000 files\n";
// The whole body of an accepted list from ListOfBytes or ListOfNames, since each begins with the
// missing nope.bz2.
const std::string kAccepted = "download.php: no such file: nope.bz2\n";

class DownloadPhpLimitTest : public DownloadPhpTest,
                             public ::testing::WithParamInterface<LimitCase> {};

// Refusals and accepted lists alike answer as text/plain here, because no file is served before
// the answer's line.
TEST_P(DownloadPhpLimitTest, ListsPastTheLimitsAreRefused) {
    const LimitCase& c = GetParam();
    const HttpResult r = Request(Url("download.php"), BatchFields(c.list()));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, c.expectedStatus);
    EXPECT_EQ(r.body, c.expectedBody) << server_->Log();
    EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
}

// Each bound has a pair of cases: 8 MiB + 1 bytes is refused and exactly 8 MiB accepted; 100,001
// names are refused and 100,000 accepted. The bomb is a 128 MiB run of one byte, small when
// compressed, and twice the 64M memory_limit the fixture gives PHP.
INSTANTIATE_TEST_SUITE_P(
    Lists, DownloadPhpLimitTest,
    ::testing::Values(
        // Some 150 bytes posted; twice the server's memory limit decompressed.
        LimitCase{"BombOf128MiB", [] { return std::string(128 * kMiB, 'a'); }, 400, kTooLarge},
        LimitCase{"OneByteOver8MiB", [] { return ListOfBytes(8 * kMiB + 1); }, 400, kTooLarge},
        LimitCase{"Exactly8MiB", [] { return ListOfBytes(8 * kMiB); }, 200, kAccepted},
        LimitCase{"OneNameTooMany", [] { return ListOfNames(100'001); }, 400, kTooMany},
        LimitCase{"TheMostNames", [] { return ListOfNames(100'000); }, 200, kAccepted},
        // Empty names are no names.
        LimitCase{"TheMostNamesAndEmptyOnes", [] { return ";;" + ListOfNames(100'000) + ";;;"; },
                  200, kAccepted}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// What a batch of the launcher's never holds is refused before the first byte.
INSTANTIATE_TEST_SUITE_P(
    Batches, DownloadPhpLimitTest,
    ::testing::Values(
        LimitCase{"SameFileTwice", [] { return std::string("a.txt.bz2;a.txt.bz2"); }, 400,
                  "download.php: the list names a.txt.bz2 twice\n"},
        LimitCase{"SameFileWithOtherSeparators",
                  [] { return std::string("a.txt.bz2;data\\b.pak.bz2;./data//b.pak.bz2"); }, 400,
                  "download.php: the list names ./data//b.pak.bz2 twice\n"},
        LimitCase{"OneByteOver10MiB", [] { return std::string("a.txt.bz2;big/over.bz2"); }, 400,
                  "download.php: big/over.bz2 is larger than 10 MiB (files that large are "
                  "fetched one by one, not in a batch)\n"},
        LimitCase{"Over30MiBTogether",
                  [] { return std::string("big/q1.bz2;big/q2.bz2;big/q3.bz2;big/q4.bz2"); }, 400,
                  "download.php: the files of the list add up to more than 30 MiB\n"},
        // Some 170 bytes posted; 2 TB streamed if each name were served.
        LimitCase{"OneLargeFile100000Times",
                  [] {
                      // The name is posted 100,000 times, within the name limit, yet the expected
                      // line is the per-file size refusal rather than a duplicate refusal. Above,
                      // "./data//b.pak.bz2" counts as the same file as "data\\b.pak.bz2", and the
                      // refusal echoes the later spelling.
                      std::string list = "big/20mb.bin.bz2";
                      for (int i = 1; i < 100'000; ++i) list += ";big/20mb.bin.bz2";
                      return list;
                  },
                  400,
                  "download.php: big/20mb.bin.bz2 is larger than 10 MiB (files that large are "
                  "fetched one by one, not in a batch)\n"}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// The largest batch the planner makes, three files of exactly 10 MiB, is served.
TEST_F(DownloadPhpTest, ThePlannersLargestBatchIsServed) {
    // File is also the fixture's reader of served files.
    std::vector<korv::File> entries;
    // Three files of exactly 10,485,760 bytes: each sits at the per-file bound, and together they
    // reach the 30 MiB total bound. The entries describe them with the launcher's backslash paths
    // and that size, as input for PlanDownloads.
    for (const char* name : {"a", "b", "c"}) {
        const std::string rel = std::string("limit/") + name + ".bin";
        root_->WriteFile("www/" + rel + ".bz2", std::string(10'485'760, *name));
        entries.emplace_back(false, false,
                             u"limit\\" + std::u16string(1, char16_t(*name)) + u".bin",
                             "00000000000000000000000000000000", 10'485'760);
    }
    entries.push_back(korv::File::EndMarker());
    const std::string url = server_->BaseUrl();
    // Widens the URL char by char, which keeps it intact only while BaseUrl is ASCII.
    const UnicodeString base(url.begin(), url.end());
    const std::vector<DownloadRequest> requests = PlanDownloads(entries, base);
    // The planner must place all three files in one batch request ending at index 3.
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_TRUE(requests[0].IsBatch());
    ASSERT_EQ(requests[0].end, 3u);

    // The planner's own URL and post body are sent as they are, so the script is checked against
    // what the launcher really sends.
    const HttpResult r = Request(requests[0].url, requests[0].post);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, 200) << r.body.substr(0, 200);
    // 31,457,280 = 3 × 10,485,760, exactly the 30 MiB bound. EXPECT_TRUE on == keeps a failure
    // from printing 30 MiB strings.
    EXPECT_EQ(r.body.size(), 31'457'280u);
    EXPECT_TRUE(r.body ==
                File("limit/a.bin.bz2") + File("limit/b.bin.bz2") + File("limit/c.bin.bz2"));
}

TEST_F(DownloadPhpTest, GetIsRefusedWith405) {
    // A GET is refused with 405 even with a files value in the query string, and Allow names POST
    // as the only method.
    const HttpResult r = Request(Url("download.php?files=x"), std::nullopt);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.status, 405);
    EXPECT_EQ(r.Header("Allow"), "POST");
    EXPECT_EQ(r.body, "download.php: only POST is allowed\n");
}

// Files far larger than PHP's memory limit, with an unlimited output buffer
// configured: download.php must switch buffering off and stream.
TEST(DownloadPhpStreamingTest, BatchesLargerThanMemoryLimitAreStreamed) {
    // A standalone test, because it needs its own server with memory_limit=8M and
    // output_buffering=On, unlike the fixture's.
    ASSERT_TRUE(CurlGlobalInit());
    TempDir t("korv-downloadphp-big-");
    t.WriteFile("download.php", SourceFile("server/download.php"));
    // Two files at the batch's bound for one file: 20 MiB in all.
    std::string big(10 * 1024 * 1024, '\0');
    // The fixed seed makes the bytes random-looking but the same on every run. The data is not
    // bzip2, since the script only sends stored bytes. Stepping by 4 stays in bounds because 10
    // MiB is a multiple of 4.
    std::mt19937 random(7);
    for (size_t i = 0; i < big.size(); i += 4) {
        const uint32_t v = random();
        std::memcpy(&big[i], &v, 4);
    }
    // The reversed copy makes the second large file differ from the first, so a body with the
    // files swapped or repeated fails the comparison.
    std::string other = big;
    std::reverse(other.begin(), other.end());
    t.WriteFile("big.bin.bz2", big);
    t.WriteFile("other.bin.bz2", other);
    t.WriteFile("small.bz2", Bz("small"));
    {
        // The inner scope ends the server before CurlGlobalCleanup runs.
        PhpServer server(t.Path(), {"-d", "memory_limit=8M", "-d", "output_buffering=On"});
        const HttpResult r = Request(server.BaseUrl() + "download.php",
                                     BatchFields("big.bin.bz2;small.bz2;other.bin.bz2"));
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.status, 200);
        // Checked first, so a short body fails with its last 400 bytes and the server log rather
        // than a comparison of 20 MiB strings.
        ASSERT_EQ(r.body.size(), 2 * big.size() + t.ReadFile("small.bz2").size())
            << r.body.substr(r.body.size() > 400 ? r.body.size() - 400 : 0) << server.Log();
        EXPECT_TRUE(r.body == big + t.ReadFile("small.bz2") + other);
    }
    CurlGlobalCleanup();
}

// packsmith publish, then everything files.xml names, fetched as the launcher does:
// single GETs by percent-encoded path and one batch POST.
TEST(DownloadPhpPublishedTreeTest, ServesWhatTheManifestPromises) {
    ASSERT_TRUE(CurlGlobalInit());
    TempDir t("korv-published-");
    t.WriteFile("client/a.txt", "alpha\n");
    t.WriteFile("client/data/ui/b.pak", std::string(50000, 'p'));
    t.WriteFile("client/my folder/\xC3\xA9t\xC3\xA9 #1%.txt", "names that need escaping\n");
    t.WriteFile("client/empty", "");
    t.WriteFile("client/Korvessa.exe", "MZ...");
    // The client folder has an empty file and a name with a space, '#' and '%', all needing
    // escaping in a URL. Korvessa.exe is passed as --self, and packsmith must exit with 0.
    const ProcessResult published = RunProcess(
        {KORV_PACKSMITH, "publish", t.Join("client"), t.Join("server"), "--self", "Korvessa.exe"});
    ASSERT_EQ(published.exitCode, 0) << published.err;

    PhpServer server(t.Join("server"));
    const HttpResult manifest = Request(server.BaseUrl() + "files.xml", std::nullopt);
    ASSERT_TRUE(manifest.ok && manifest.status == 200) << manifest.error;
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(manifest.body.c_str()));

    struct Entry {
        std::string path, hash, size;
    };
    std::vector<Entry> entries;
    // Starts at the root element's second child and takes every later sibling as an entry; with
    // this client that gives five entries.
    for (pugi::xml_node n = doc.document_element().first_child().next_sibling(); n;
         n = n.next_sibling()) {
        entries.push_back({n.attribute("path").value(), n.attribute("hash").value(),
                           n.attribute("size").value()});
    }
    ASSERT_EQ(entries.size(), 5u);  // self and four files

    std::string list;
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.path);
        // GET <base>/<path with "/", each component percent-encoded>.bz2
        std::string url = server.BaseUrl();
        // Splits the path at each '\\' and escapes each part on its own, so the joining '/' stays
        // literal while spaces, '#' and '%' inside a name are encoded. The last part ends at npos,
        // and substr then takes the rest of the path.
        size_t start = 0;
        for (;;) {
            const size_t sep = e.path.find('\\', start);
            url += CurlEscape(e.path.substr(start, sep - start));
            if (sep == std::string::npos) break;
            url += '/';
            start = sep + 1;
        }
        const HttpResult single = Request(url + ".bz2", std::nullopt);
        ASSERT_TRUE(single.ok) << single.error;
        ASSERT_EQ(single.status, 200) << url;
        // The manifest's size is compared with the compressed bytes served, and its hash with the
        // MD5 of the decompressed content.
        EXPECT_EQ(std::to_string(single.body.size()), e.size);
        std::string content;
        ASSERT_TRUE(BzDecompressAll(single.body, content));
        EXPECT_EQ(DigestToHex(Md5Of(content)), e.hash);
        // Builds the batch list in manifest order with the manifest's backslash paths, as the
        // launcher would.
        list += (list.empty() ? "" : ";") + e.path + ".bz2";
    }

    const HttpResult batch = Request(server.BaseUrl() + "download.php", BatchFields(list));
    ASSERT_TRUE(batch.ok) << batch.error;
    ASSERT_EQ(batch.status, 200) << batch.body;
    std::string tail;
    // The batch must split into exactly one stream per manifest entry, in the same order, with
    // nothing after the last one, and each stream must match that entry's hash.
    const std::vector<std::string> decoded = DecodeStreams(batch.body, tail);
    ASSERT_EQ(decoded.size(), entries.size()) << tail;
    EXPECT_EQ(tail, "");
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(DigestToHex(Md5Of(decoded[i])), entries[i].hash) << entries[i].path;
    }
    CurlGlobalCleanup();
}

}  // namespace
}  // namespace korv::test
